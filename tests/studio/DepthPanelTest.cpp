// SPDX-License-Identifier: GPL-3.0-or-later
// The studio window's object rows on the offscreen platform: text typed from
// the keyboard re-renders the preview, the newest keystroke superseding the
// older ones; a model dropped on the window turns as one drags on the
// preview; the stereogram and the depth saved are olmaris-cli's bytes.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSlider>
#include <QTest>
#include <QUrl>

#include <filesystem>

#include "GuiTestSupport.h"
#include "StudioWindowFixtures.h"
#include "framework/AfxSystem.h"
#include "studio/view/StudioWindow.h"
#include "support/BmpBuilder.h"
#include "support/PictureFiles.h"
#include "support/TestSupport.h"
#include "tools/modelgen/ModelGen.h"

namespace {

// Delivers the event before it returns, since sendEvent does not go through the event queue, so
// the sliders can be read right after a drag. `held` is what is down once the event has happened:
// the left button for a press or a move, no button for the release.
void SendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
  QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

// An image can be compared pixel by pixel, which a QPixmap does not offer, and the copy stays as
// it was when the label gets a newer picture.
QImage PixmapOf(QWidget& window, const char* name) { return Child<QLabel>(window, name)->pixmap().toImage(); }

}  // namespace

// Qt Test calls init and cleanup around each slot, so each has a scratch folder of its own. A
// Q_OBJECT class declared in a .cpp file needs the .moc include at the end of the file.
class DepthPanelTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    m_pDir = std::make_unique<CScratchDir>();
    WriteBytes(*m_pDir / "MaskNoise.bmp", NoiseTextureBmp());
    QVERIFY(WriteModelFile(*m_pDir / "Box.stl", EncodeBinaryStl(MakeBox(2, 1, 0.5))));
    ForgetStudioSettings();
  }
  void cleanup() { m_pDir.reset(); }

  void typingTheTextRendersItAgainWithTheNewestKeystrokeOnly() {
    CQtStudioStore store;
    CStudioWindow window(store, {});
    window.show();
    // Qt names a focus widget only while one of the application's windows is active, so the
    // shortcuts and the focusWidget() checks below depend on this wait.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.OpenTexture(*m_pDir / "MaskNoise.bmp");
    auto* source = Child<QComboBox>(window, "source");
    auto* text = Child<QPlainTextEdit>(window, "text");
    QTest::keyClick(&window, Qt::Key_J, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), source);
    QTest::keyClick(source, Qt::Key_Down);
    QCOMPARE(source->currentText(), QStringLiteral("Text"));
    QVERIFY(text->isVisibleTo(&window));
    QVERIFY(!Child<QWidget>(window, "depthList")->isVisibleTo(&window));
    QCOMPARE(window.Message(), QStringLiteral("Type the text that stands out."));

    QTest::keyClick(&window, Qt::Key_D, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), text);
    TypeText(text, QStringLiteral("Hi"));
    QTRY_COMPARE(window.Message(), QStringLiteral("1280 × 720 pixels, shown at 100 %."));
    // The waiting macros keep the event loop running while the render goes on. Taking the pixmap
    // before the model is idle could catch an older picture.
    QTRY_VERIFY(!window.Model().Busy());
    const QImage typedHi = PixmapOf(window, "picture");
    QVERIFY(!PixmapOf(window, "depthPicture").isNull());

    // While the worker waits, every keystroke replaces the request before it.
    const int started = window.Worker().Started();
    window.Worker().HoldRenders();
    TypeText(text, QStringLiteral(" there"));
    window.Worker().ReleaseRenders();
    QTRY_VERIFY(!window.Model().Busy());
    // " there" is a space and five letters, hence six. Two starts leave room for one request
    // already taken up besides the newest one; a render for each keystroke would make six.
    QVERIFY2(window.Worker().Started() - started <= 2, "six keystrokes, at most two renders begun");
    QVERIFY(PixmapOf(window, "picture") != typedHi);

    QVERIFY(window.SaveTo(*m_pDir / "window.png"));
    QVERIFY(window.SaveDepthTo(*m_pDir / "window-depth.png"));
    QCOMPARE(window.Message(), QStringLiteral("Saved window-depth.png."));
    QCOMPARE(RunCli("--fine --text 'Hi there' --save-depth cli-depth.png MaskNoise.bmp cli.png"), 0);
    QVERIFY(ReadBytes(*m_pDir / "window.png") == ReadBytes(*m_pDir / "cli.png"));
    QVERIFY(ReadBytes(*m_pDir / "window-depth.png") == ReadBytes(*m_pDir / "cli-depth.png"));
  }

  void aDroppedModelTurnsAsOneDragsOnThePreview() {
    CQtStudioStore store;
    CDropWindow window(store, {});
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.OpenTexture(*m_pDir / "MaskNoise.bmp");
    // The drop event only points to `data`, so `data` has to outlive it.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(*m_pDir / "Box.stl"))});
    QDropEvent drop(QPointF(600, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    window.dropEvent(&drop);
    QCOMPARE(Child<QComboBox>(window, "source")->currentText(), QStringLiteral("3-D model"));
    QCOMPARE(Child<QComboBox>(window, "modelList")->currentText(), QStringLiteral("Box.stl"));
    QTRY_COMPARE(window.Message(), QStringLiteral("1280 × 720 pixels, shown at 100 %."));
    QTRY_VERIFY(!window.Model().Busy());
    const QImage front = PixmapOf(window, "depthPicture");

    // Right and up by 60 and 30 pixels: half a degree a pixel.
    QWidget* preview = Child<QScrollArea>(window, "view")->viewport();
    // The first move stands 30 right and 10 up of the press, the second 60 right and 30 up. The
    // sliders must show the whole way, 60 / 2 = 30 and -30 / 2 = -15, not just the last step's 15
    // and -10.
    SendMouse(preview, QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton);
    SendMouse(preview, QEvent::MouseMove, QPoint(130, 90), Qt::LeftButton);
    SendMouse(preview, QEvent::MouseMove, QPoint(160, 70), Qt::LeftButton);
    SendMouse(preview, QEvent::MouseButtonRelease, QPoint(160, 70), Qt::NoButton);
    QCOMPARE(Child<QSlider>(window, "yaw")->value(), 30);
    QCOMPARE(Child<QSlider>(window, "pitch")->value(), -15);
    QTRY_VERIFY(!window.Model().Busy());
    QVERIFY(PixmapOf(window, "depthPicture") != front);

    QVERIFY(window.SaveDepthTo(*m_pDir / "window-depth.png"));
    QCOMPARE(RunCli("--fine --model Box.stl --view 30,-15 --save-depth cli-depth.png MaskNoise.bmp cli.png"), 0);
    QVERIFY(ReadBytes(*m_pDir / "window-depth.png") == ReadBytes(*m_pDir / "cli-depth.png"));

    // Without a model a drag turns nothing.
    Child<QComboBox>(window, "source")->setCurrentIndex(1);
    SendMouse(preview, QEvent::MouseButtonPress, QPoint(100, 100), Qt::LeftButton);
    SendMouse(preview, QEvent::MouseMove, QPoint(200, 100), Qt::LeftButton);
    SendMouse(preview, QEvent::MouseButtonRelease, QPoint(200, 100), Qt::NoButton);
    // The yaw is still the 30 degrees of the drag before. Had these 100 pixels counted, it would
    // have gone on by 50 to 80.
    QCOMPARE(window.Model().Options().m_source.m_dYaw, 30.0);
  }

 private:
  int RunCli(const std::string& args) { return RunCliIn(m_pDir->Path(), args); }

  std::unique_ptr<CScratchDir> m_pDir;
};

int main(int argc, char* argv[]) {
  DepthPanelTest tests;
  return RunStudioWindowTests(argc, argv, tests);
}

#include "DepthPanelTest.moc"
