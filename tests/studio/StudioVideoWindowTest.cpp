// SPDX-License-Identifier: GPL-3.0-or-later
// A depth video in the studio window on the offscreen platform: its frames
// shown at 100 %, the slider and playback, "Save video…" against the real
// olmaris-cli's film, Cancel, and a picture opened after it.
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <filesystem>
#include <memory>

#include "framework/AfxSystem.h"
#include "studio/view/StudioVideoPanel.h"
#include "studio/view/StudioWindow.h"
#include "support/BmpBuilder.h"
#include "support/PictureFiles.h"
#include "support/TestSupport.h"
#include "support/VideoMaker.h"
#include "StudioWindowFixtures.h"

namespace {

// A raised square moving right over a flat background.
std::uint8_t MovingBlock(std::int32_t frame, std::int32_t x, std::int32_t y) {
  const std::int32_t left = 20 + frame % 40 * 3;
  return x >= left && x < left + 30 && y >= 15 && y < 45 ? 255 : 0;
}

}  // namespace

class StudioVideoWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    m_pDir = std::make_unique<CScratchDir>();
    Make("depth.mkv", 24);
    WriteBytes(*m_pDir / "Mask.bmp", NoiseMaskBmp(40, 16));
    ForgetStudioSettings();
  }
  void cleanup() { m_pDir.reset(); }

  void aDepthVideoPlaysItsStereogramsAndSavesOlmarisClisFilm() {
    CQtStudioStore store;
    CStudioWindow window(store, {});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.OpenTexture(*m_pDir / "Mask.bmp");
    window.OpenDepth(*m_pDir / "depth.mkv");
    // Its header is read on the player's thread: nothing of it is known yet.
    QCOMPARE(window.Message(), QStringLiteral("Opening depth.mkv…"));
    auto* panel = Child<CStudioVideoPanel>(window, "videoPanel");
    auto* slider = Child<QSlider>(window, "frame");
    QTRY_VERIFY(slider->isVisibleTo(&window));
    QTRY_VERIFY2(window.Message().startsWith(QStringLiteral("Frame 1 of ")), qPrintable(window.Message()));
    QCOMPARE(Child<QLabel>(window, "picture")->pixmap().size(), QSize(160, 60));

    slider->setValue(10);
    QTRY_VERIFY2(window.Message().startsWith(QStringLiteral("Frame 11 of ")), qPrintable(window.Message()));
    QVERIFY(window.Message().endsWith(QStringLiteral(", 160 × 60 pixels, shown at 100 %.")));
    // Reloaded: opened again off the window's thread, at the same frame.
    window.Reload();
    QCOMPARE(window.Message(), QStringLiteral("Opening depth.mkv…"));
    QTRY_VERIFY2(window.Message().startsWith(QStringLiteral("Frame 11 of ")), qPrintable(window.Message()));
    QCOMPARE(slider->value(), 10);

    // Played to the end, however many frames are dropped on the way.
    Child<QPushButton>(window, "play")->click();
    QVERIFY(panel->Player().Playing());
    QTRY_VERIFY_WITH_TIMEOUT(!panel->Player().Playing() && !panel->Player().Busy(), 60000);
    QTRY_COMPARE_WITH_TIMEOUT(window.Message(), QStringLiteral("Frame 24 of 24, 160 × 60 pixels, shown at 100 %."),
                              60000);
    QCOMPARE(slider->value(), 23);

    // Saved with the options shown: olmaris-cli's film, byte for byte.
    QVERIFY(panel->SaveTo(*m_pDir / "window.mp4"));
    QVERIFY(Child<QProgressBar>(window, "saveProgress")->isVisibleTo(&window));
    QVERIFY(!panel->SaveTo(*m_pDir / "again.mp4"));
    QTRY_COMPARE_WITH_TIMEOUT(window.Message(), QStringLiteral("Saved window.mp4."), 60000);
    QVERIFY(!Child<QProgressBar>(window, "saveProgress")->isVisibleTo(&window));
    const std::string cli = "cd '" + m_pDir->Path() + "' && '" OLMARIS_CLI "' --quiet --fine Mask.bmp depth.mkv cli.mp4";
    QCOMPARE(ShellStatus(cli), 0);
    QVERIFY(ReadBytes(*m_pDir / "window.mp4") == ReadBytes(*m_pDir / "cli.mp4"));
    QVERIFY(!std::filesystem::exists(*m_pDir / "again.mp4"));
    std::string folder;
    QVERIFY(store.Read("folders/save", folder));
    QCOMPARE(folder, m_pDir->Path());

    // Frames played while a save runs never cover its outcome once it is out.
    std::filesystem::create_directory(*m_pDir / "films");
    QVERIFY(panel->SaveTo(m_pDir->Path() + "/films/played.mp4"));
    Child<QPushButton>(window, "play")->click();
    QTRY_COMPARE_WITH_TIMEOUT(window.Message(), QStringLiteral("Saved played.mp4."), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!panel->Player().Playing() && !panel->Player().Busy(), 60000);
    QTest::qWait(50);
    QCOMPARE(window.Message(), QStringLiteral("Saved played.mp4."));
    QVERIFY(store.Read("folders/save", folder));
    QCOMPARE(folder, *m_pDir / "films");
  }

  // A file that is neither a picture nor a video says so in one sentence, after it was looked at.
  void aFileThatIsNoVideoSaysSo() {
    WriteBytes(*m_pDir / "notes.mkv", std::vector<std::uint8_t>(4096, 'x'));
    CQtStudioStore store;
    CStudioWindow window(store, {});
    window.OpenTexture(*m_pDir / "Mask.bmp");
    window.OpenDepth(*m_pDir / "notes.mkv");
    QCOMPARE(window.Message(), QStringLiteral("Opening notes.mkv…"));
    QTRY_VERIFY(!window.Message().startsWith(QStringLiteral("Opening")));
    QCOMPARE(window.Message(), QStringLiteral("Cannot read the depth picture notes.mkv: not a picture Olmaris can read "
                                             "(not a PNG, JPEG or BMP file)."));
    QVERIFY(!Child<CStudioVideoPanel>(window, "videoPanel")->IsActive());
  }

  // Cancel stops the save and leaves nothing; a picture opened next is shown as a picture.
  void cancelLeavesNothingAndAPictureTakesOver() {
    Make("long.mkv", 480);  // long enough that Cancel, pressed at once, comes before the end
    CQtStudioStore store;
    CStudioWindow window(store, {});
    window.show();
    window.OpenTexture(*m_pDir / "Mask.bmp");
    window.OpenDepth(*m_pDir / "long.mkv");
    auto* panel = Child<CStudioVideoPanel>(window, "videoPanel");
    QTRY_VERIFY(window.Message().startsWith(QStringLiteral("Frame 1 of ")));
    QVERIFY(panel->SaveTo(*m_pDir / "stopped.mp4"));
    Child<QPushButton>(window, "cancelSave")->click();
    QTRY_COMPARE_WITH_TIMEOUT(window.Message(), QStringLiteral("Stopped: stopped.mp4 was not written."), 60000);
    QVERIFY(!panel->Saving());
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_pDir->Path())) files += entry.is_regular_file();
    QCOMPARE(files, std::size_t(3));  // the two films and the texture

    WriteBytes(*m_pDir / "Flat.png", MakePng({.width = 120, .height = 50, .bitDepth = 8, .colourType = 0,
                                              .samples = std::vector<std::uint16_t>(120 * 50, 0)}));
    window.OpenDepth(*m_pDir / "Flat.png");
    QVERIFY(!panel->IsActive());
    QVERIFY(!Child<QSlider>(window, "frame")->isVisibleTo(&window));
    QTRY_COMPARE(window.Message(), QStringLiteral("120 × 50 pixels, shown at 100 %."));
  }

 private:
  void Make(const std::string& name, std::int32_t frames) {
    std::string error;
    const std::vector<std::uint8_t> bytes =
        MakeVideo({.m_nWidth = 160, .m_nHeight = 60, .m_nFrames = frames, .m_grey = MovingBlock}, error);
    QVERIFY2(!bytes.empty(), error.c_str());
    WriteBytes(*m_pDir / name, bytes);
  }

  std::unique_ptr<CScratchDir> m_pDir;
};

int main(int argc, char* argv[]) {
  StudioVideoWindowTest tests;
  return RunStudioWindowTests(argc, argv, tests);
}

#include "StudioVideoWindowTest.moc"
