// SPDX-License-Identifier: GPL-3.0-or-later
// The studio window on the offscreen platform: its controls against the real
// olmaris-cli's bytes, keyboard use, a newer change cancelling an older
// render, the progress indicator, remembered settings in the config folder,
// errors as one sentence, Reload, drag and drop, Reveal, the access keys,
// where Save starts, the help and the About box.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "GuiTestSupport.h"
#include "StudioWindowFixtures.h"
#include "framework/AfxSystem.h"
#include "studio/view/StudioWindow.h"
#include "support/BmpBuilder.h"
#include "support/PictureFiles.h"
#include "support/TestSupport.h"

namespace {

// A grey PNG with a raised disc on the background plane, `peak` its height.
Bytes DepthPng(std::int32_t width, std::int32_t height, std::uint16_t peak = 255) {
  PngLayout layout{.width = width, .height = height, .bitDepth = 8, .colourType = 0};
  layout.samples.reserve(std::size_t(width) * std::size_t(height));
  for (std::int32_t y = 0; y < height; ++y)
    for (std::int32_t x = 0; x < width; ++x) {
      const std::int64_t dx = x - width / 2, dy = y - height / 2, r = height / 3;
      layout.samples.push_back(dx * dx + dy * dy < r * r ? peak : 0);
    }
  return MakePng(layout);
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

// An environment variable set for as long as it lives.
class CScopedEnv {
 public:
  CScopedEnv(const char* name, const std::string& value)
      : m_name(name), m_bHad(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
    qputenv(name, QByteArray::fromStdString(value));
  }
  ~CScopedEnv() {
    if (m_bHad)
      qputenv(m_name, m_old);
    else
      qunsetenv(m_name);
  }
  CScopedEnv(const CScopedEnv&) = delete;
  CScopedEnv& operator=(const CScopedEnv&) = delete;

 private:
  const char* m_name;
  bool m_bHad;
  QByteArray m_old;
};

// The config folder every window of this program writes to, set before the first QSettings.
std::string g_strConfigHome;

}  // namespace

class StudioWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    m_pDir = std::make_unique<CScratchDir>();
    WriteBytes(*m_pDir / "ObjDisc.png", DepthPng(240, 120));
    WriteBytes(*m_pDir / "MaskNoise.bmp", NoiseTextureBmp());
    ForgetStudioSettings();
  }
  void cleanup() { m_pDir.reset(); }

  void startsEmptyWithTheSamplesListedAndAHint() {
    WriteBytes(*m_pDir / "MaskOther.png", NoiseTextureBmp());
    CQtStudioStore store;
    CStudioWindow window(store, m_pDir->Path());
    window.show();
    QCOMPARE(window.Message(), QStringLiteral("Choose a depth picture and a texture, or drop them here."));
    auto* depths = Child<QComboBox>(window, "depthList");
    auto* textures = Child<QComboBox>(window, "textureList");
    QCOMPARE(depths->count(), 1);
    QCOMPARE(depths->itemText(0), QStringLiteral("ObjDisc.png"));
    QCOMPARE(depths->currentIndex(), -1);
    QCOMPARE(textures->count(), 2);
    QCOMPARE(textures->itemText(0), QStringLiteral("MaskNoise.bmp"));
    QCOMPARE(window.Worker().Started(), 0);

    // Choosing the samples from the lists renders them.
    depths->activated(0);
    QCOMPARE(window.Message(), QStringLiteral("Choose a texture, or random dots."));
    textures->setCurrentIndex(0);
    textures->activated(0);
    QTRY_COMPARE(window.Message(), QStringLiteral("240 × 120 pixels, shown at 100 %."));
    QCOMPARE(Child<QLabel>(window, "picture")->pixmap().size(), QSize(240, 120));
  }

  // The controls, some of them worked by keyboard, give the bytes the command line writes.
  void theControlsGiveTheBytesOfOlmarisCli() {
    CQtStudioStore store;
    CStudioWindow window(store, {});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.OpenDepth(*m_pDir / "ObjDisc.png");
    window.OpenTexture(*m_pDir / "MaskNoise.bmp");
    auto* depth = Child<QSlider>(window, "depth");
    depth->setFocus();
    for (int i = 0; i < 15; ++i) QTest::keyClick(depth, Qt::Key_Right);
    QCOMPARE(depth->value(), 40);
    auto* invert = Child<QCheckBox>(window, "invert");
    invert->setFocus();
    QTest::keyClick(invert, Qt::Key_Space);
    QVERIFY(invert->isChecked());
    Child<QSpinBox>(window, "oversample")->setValue(2);
    Child<QSpinBox>(window, "width")->setValue(300);
    QTRY_COMPARE(window.Message(), QStringLiteral("300 × 150 pixels, shown at 100 %."));
    QVERIFY(!window.Model().Busy());
    QVERIFY(window.SaveTo(*m_pDir / "window.png"));
    QCOMPARE(window.Message(), QStringLiteral("Saved window.png."));

    QCOMPARE(RunCli("--oversample 2 --depth 40 --invert --width 300 MaskNoise.bmp ObjDisc.png cli.png"), 0);
    QVERIFY(ReadBytes(*m_pDir / "window.png") == ReadBytes(*m_pDir / "cli.png"));

    // Random dots, BMP.
    Child<QCheckBox>(window, "dots")->setChecked(true);
    QVERIFY(!Child<QWidget>(window, "textureList")->isEnabled());
    QTRY_VERIFY(!window.Model().Busy());
    QVERIFY(window.SaveTo(*m_pDir / "window.bmp"));
    QCOMPARE(RunCli("--dots --oversample 2 --depth 40 --invert --width 300 ObjDisc.png cli.bmp"), 0);
    QVERIFY(ReadBytes(*m_pDir / "window.bmp") == ReadBytes(*m_pDir / "cli.bmp"));
  }

  // The kind chosen from the keyboard shows its own options only, renders
  // the texture's views and saves olmaris-cli's bytes; a wiggle's views
  // take turns in the preview.
  void switchingTheKindShowsItsOptionsAndRendersIt() {
    CQtStudioStore store;
    CStudioWindow window(store, {});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.OpenDepth(*m_pDir / "ObjDisc.png");
    window.OpenTexture(*m_pDir / "MaskNoise.bmp");
    QTRY_VERIFY(!window.Model().Busy());
    auto* kind = Child<QComboBox>(window, "kind");
    QTest::keyClick(&window, Qt::Key_K, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), kind);
    const auto shown = [&](const char* name) { return Child<QWidget>(window, name)->isVisibleTo(&window); };
    const struct {
      const char* kind;
      QSize size;  // the texture's, 48 × 24, twice as wide for the full pair
      QString message;
      std::vector<const char*> visible, hidden;
    } steps[] = {
        {"Side-by-side pair", QSize(96, 24), QStringLiteral("96 × 24 pixels, shown at 100 %."),
         {"parallax", "screen", "layout", "crossEyed"},
         {"colours", "views", "depth", "separation", "reveal", "dots", "width"}},
        {"Anaglyph", QSize(48, 24), QStringLiteral("48 × 24 pixels, shown at 100 %."),
         {"parallax", "screen", "colours"},
         {"layout", "crossEyed", "views", "depth"}},
        {"Wiggle", QSize(48, 24), QStringLiteral("48 × 24 pixels, shown at 100 %, 2 views in turn."),
         {"parallax", "screen", "views"},
         {"layout", "colours", "crossEyed", "depth"}},
    };
    for (const auto& step : steps) {
      QTest::keyClick(kind, Qt::Key_Down);
      QCOMPARE(kind->currentText(), QString::fromLatin1(step.kind));
      for (const char* name : step.visible) QVERIFY2(shown(name), name);
      for (const char* name : step.hidden) QVERIFY2(!shown(name), name);
      QTRY_COMPARE(window.Message(), step.message);
      QCOMPARE(Child<QLabel>(window, "picture")->pixmap().size(), step.size);
    }
    // The parallax's letter is the depth's, which is hidden here.
    QTest::keyClick(&window, Qt::Key_P, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), Child<QWidget>(window, "parallax"));
    const QImage first = Child<QLabel>(window, "picture")->pixmap().toImage();
    QTRY_VERIFY(Child<QLabel>(window, "picture")->pixmap().toImage() != first);
    QVERIFY(window.SaveTo(*m_pDir / "window.gif"));
    QCOMPARE(RunCli("--wiggle MaskNoise.bmp ObjDisc.png cli.gif"), 0);
    QVERIFY(ReadBytes(*m_pDir / "window.gif") == ReadBytes(*m_pDir / "cli.gif"));

    kind->setCurrentIndex(2);
    Child<QComboBox>(window, "colours")->setCurrentIndex(2);
    Child<QSpinBox>(window, "screen")->setValue(25);
    QTRY_VERIFY(!window.Model().Busy());
    QVERIFY(window.SaveTo(*m_pDir / "window.png"));
    QCOMPARE(RunCli("--anaglyph --anaglyph-colours grey --screen 25 MaskNoise.bmp ObjDisc.png cli.png"), 0);
    QVERIFY(ReadBytes(*m_pDir / "window.png") == ReadBytes(*m_pDir / "cli.png"));

    kind->setCurrentIndex(0);
    QVERIFY(shown("depth") && shown("reveal") && !shown("parallax") && !shown("colours"));
    QTRY_COMPARE(window.Message(), QStringLiteral("240 × 120 pixels, shown at 100 %."));
  }

  // A slider dragged over many values while a render is under way (held by
  // the test): the window stays live, shows the progress indicator, the
  // changes that lost their turn are never rendered, and the last value is
  // the one shown.
  void aNewerChangeCancelsTheOlderRender() {
    CQtStudioStore store;
    CStudioWindow window(store, {});
    window.show();
    window.Worker().HoldRenders();
    window.OpenTexture(*m_pDir / "MaskNoise.bmp");
    window.OpenDepth(*m_pDir / "ObjDisc.png");
    auto* progress = Child<QProgressBar>(window, "progress");
    QTRY_COMPARE(window.Worker().Started(), 1);
    QTRY_VERIFY(progress->isVisible());
    auto* depth = Child<QSlider>(window, "depth");
    for (int value = 26; value <= 45; ++value) depth->setValue(value);
    QCOMPARE(window.Model().Options().m_fine.m_dDepthPercent, 45.0);
    QCOMPARE(window.Worker().Started(), 1);
    window.Worker().ReleaseRenders();
    QTRY_VERIFY_WITH_TIMEOUT(!window.Model().Busy(), 60000);
    QVERIFY(!progress->isVisible());
    // The held render, cancelled, and the last value's: none of the 19 between.
    QCOMPARE(window.Worker().Started(), 2);

    CStudioPreview renderer;
    CStudioModel fresh(store);
    fresh.SetDepthPath(*m_pDir / "ObjDisc.png");
    fresh.SetTexturePath(*m_pDir / "MaskNoise.bmp");
    QCOMPARE(fresh.Options().m_fine.m_dDepthPercent, 45.0);
    const CStudioResult expected = renderer.Render(fresh.NextRequest(), [] { return false; });
    QVERIFY(expected.m_stereogram.m_rgb == window.Model().Stereogram().m_rgb);
  }

  void remembersTheOptionsTheFolderAndTheSizeInTheConfigFolder() {
    std::filesystem::create_directory(*m_pDir / "pictures");
    WriteBytes(*m_pDir / "pictures/depth.png", DepthPng(60, 30));
    {
      CQtStudioStore store;
      CStudioWindow window(store, {});
      Child<QCheckBox>(window, "fine")->setChecked(false);
      Child<QSlider>(window, "depth")->setValue(33);
      Child<QSpinBox>(window, "separation")->setValue(50);
      window.OpenDepth(*m_pDir / "pictures/depth.png");
      window.show();
      window.resize(900, 600);
      window.close();
      store.Flush();
    }
    const std::string file = g_strConfigHome + "/olmaris/olmaris-studio.conf";
    QVERIFY2(std::filesystem::exists(file), file.c_str());
    const std::vector<std::uint8_t> bytes = ReadBytes(file);
    const std::string text(bytes.begin(), bytes.end());
    QVERIFY2(text.find("depth=33") != std::string::npos, text.c_str());

    CQtStudioStore store;
    CStudioWindow window(store, {});
    QCOMPARE(window.size(), QSize(900, 600));
    QVERIFY(!Child<QCheckBox>(window, "fine")->isChecked());
    QCOMPARE(Child<QSlider>(window, "depth")->value(), 33);
    QCOMPARE(Child<QSpinBox>(window, "separation")->value(), 50);
    // The classic renderer has no separation.
    QVERIFY(!Child<QSpinBox>(window, "separation")->isEnabled());
    QCOMPARE(Q(window.Model().LastFolder()), Q(*m_pDir / "pictures"));
  }

  void errorsAreOneSentenceAndReloadReadsTheFileAgain() {
    WriteBytes(*m_pDir / "notes.png", std::vector<std::uint8_t>{'t', 'e', 'x', 't'});
    CQtStudioStore store;
    CStudioWindow window(store, {});
    window.show();
    window.OpenTexture(*m_pDir / "MaskNoise.bmp");
    window.OpenDepth(*m_pDir / "notes.png");
    QTRY_COMPARE(window.Message(),
                 QStringLiteral("Cannot read the depth picture notes.png: not a picture Olmaris can read (not a PNG, "
                                "JPEG or BMP file)."));
    QVERIFY(Child<QLabel>(window, "picture")->pixmap().isNull());
    QVERIFY(!window.SaveTo(*m_pDir / "out.png"));
    QCOMPARE(window.Message(), QStringLiteral("There is no stereogram to save yet."));

    // The file is fixed on disk; Reload shows it.
    WriteBytes(*m_pDir / "notes.png", DepthPng(100, 50));
    window.Reload();
    QTRY_COMPARE(window.Message(), QStringLiteral("100 × 50 pixels, shown at 100 %."));

    Child<QSpinBox>(window, "width")->setValue(16000);
    Child<QSpinBox>(window, "height")->setValue(16000);
    QTRY_COMPARE(window.Message(), QStringLiteral("Cannot render at this size: a 16000x16000 output has more "
                                                  "pixels than the limit of 100000000."));
  }

  // Dots switched off without a texture: the dots' picture goes, a hint comes.
  void withNothingToRenderNothingIsShown() {
    CQtStudioStore store;
    CStudioWindow window(store, {});
    window.OpenDepth(*m_pDir / "ObjDisc.png");
    auto* dots = Child<QCheckBox>(window, "dots");
    dots->setChecked(true);
    QTRY_COMPARE(window.Message(), QStringLiteral("240 × 120 pixels, shown at 100 %."));
    QVERIFY(!Child<QLabel>(window, "picture")->pixmap().isNull());
    dots->setChecked(false);
    QCOMPARE(window.Message(), QStringLiteral("Choose a texture, or random dots."));
    QVERIFY(Child<QLabel>(window, "picture")->pixmap().isNull());
    QVERIFY(!Child<QWidget>(window, "save")->isEnabled());
    QVERIFY(!window.Model().Busy());
  }

  void aDropOnTheTextureRowSetsTheTextureAndElsewhereTheDepth() {
    CQtStudioStore store;
    CDropWindow window(store, {});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto drop = [&](const std::string& path, QWidget* onto) {
      QMimeData data;
      data.setUrls({QUrl::fromLocalFile(Q(path))});
      const QPoint at = onto->mapTo(&window, onto->rect().center());
      QDropEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      window.dropEvent(&event);
      QVERIFY(event.isAccepted());
    };
    drop(*m_pDir / "MaskNoise.bmp", Child<QWidget>(window, "textureList"));
    QCOMPARE(Q(window.Model().TexturePath()), Q(*m_pDir / "MaskNoise.bmp"));
    QCOMPARE(Q(window.Model().DepthPath()), QString());
    drop(*m_pDir / "ObjDisc.png", Child<QWidget>(window, "view"));
    QCOMPARE(Q(window.Model().DepthPath()), Q(*m_pDir / "ObjDisc.png"));
    QCOMPARE(Child<QComboBox>(window, "depthList")->currentText(), QStringLiteral("ObjDisc.png"));
    QTRY_COMPARE(window.Message(), QStringLiteral("240 × 120 pixels, shown at 100 %."));
  }

  void revealShowsTheDepthOverTheStereogramFromTheKeyboard() {
    CQtStudioStore store;
    CStudioWindow window(store, {});
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.OpenDepth(*m_pDir / "ObjDisc.png");
    window.OpenTexture(*m_pDir / "MaskNoise.bmp");
    QTRY_VERIFY(!window.Model().Busy());
    const QImage plain = Child<QLabel>(window, "picture")->pixmap().toImage();
    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
    QVERIFY(Child<QCheckBox>(window, "reveal")->isChecked());
    QTRY_VERIFY(!window.Model().Busy());
    QCOMPARE(window.Message(), QStringLiteral("240 × 120 pixels, shown at 100 %."));
    const QImage revealed = Child<QLabel>(window, "picture")->pixmap().toImage();
    QCOMPARE(revealed.size(), plain.size());
    QVERIFY(revealed != plain);
    // The disc's centre comes out brighter than the background's corner.
    QVERIFY(qGray(revealed.pixel(120, 60)) > qGray(revealed.pixel(5, 5)) + 60);
    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
    QVERIFY(Child<QLabel>(window, "picture")->pixmap().toImage() == plain);
  }

  // Every control and menu has an access key; Alt and a letter reaches one
  // control or menu, never two, and a letter in a menu one item. A letter
  // may serve two controls that are never shown together: the options of
  // one kind of output are hidden for the others.
  void everyAccessKeyIsUnique() {
    CQtStudioStore store;
    CStudioWindow window(store, {});
    window.show();
    const auto keyOf = [](const QString& text) {
      const qsizetype amp = text.indexOf(QLatin1Char('&'));
      return amp < 0 || amp + 1 >= text.size() ? QChar() : text[amp + 1].toLower();
    };
    const auto add = [&](QMap<QChar, QString>& keys, const QString& text) {
      const QChar key = keyOf(text);
      QVERIFY2(!key.isNull(), qPrintable(QStringLiteral("no access key: %1").arg(text)));
      QVERIFY2(!keys.contains(key), qPrintable(QStringLiteral("%1 and %2").arg(keys[key], text)));
      keys[key] = text;
    };
    auto* kind = Child<QComboBox>(window, "kind");
    auto* source = Child<QComboBox>(window, "source");
    QCOMPARE(kind->count(), 4);
    QCOMPARE(source->count(), 3);
    // Each kind of output, and for a stereogram each object: a depth picture, text, a 3-D model.
    for (int step = 0; step < kind->count() + source->count() - 1; ++step) {
      const int k = std::max(0, step - source->count() + 1);
      kind->setCurrentIndex(k);
      if (k == 0) source->setCurrentIndex(step);
      QMap<QChar, QString> seen;
      for (QAction* menu : window.menuBar()->actions()) {
        add(seen, menu->text());
        QMap<QChar, QString> items;
        for (QAction* item : menu->menu()->actions())
          if (!item->isSeparator()) add(items, item->text());
      }
      // The toolkit's own buttons without text (the menu bar's overflow) aside.
      for (QAbstractButton* button : window.findChildren<QAbstractButton*>())
        if (!button->text().isEmpty() && button->isVisibleTo(&window)) add(seen, button->text());
      for (QLabel* label : window.findChildren<QLabel*>())
        if (label->buddy() != nullptr && label->isVisibleTo(&window)) add(seen, label->text());
      QVERIFY2(seen.size() >= (k == 0 ? 18 : 13), qPrintable(kind->currentText() + source->currentText()));
    }
    source->setCurrentIndex(0);
    QCOMPARE(Child<QPushButton>(window, "depthListOpen")->text(), QStringLiteral("&Open…"));
  }

  // Save... starts in the folder of the last save, else the pictures folder,
  // else home: never the folder the pictures were opened from, which may be
  // the installed samples' own.
  void theSaveDialogStartsInAFolderTheUserCanWrite() {
    const std::string pictures = *m_pDir / "Pictures", home = *m_pDir / "home", out = *m_pDir / "out";
    for (const std::string& folder : {pictures, home, out}) std::filesystem::create_directory(folder);
    CScopedEnv homeVariable("HOME", home);
    CScopedEnv path("PATH", StandInUserDirs(pictures) + ":" + qEnvironmentVariable("PATH").toStdString());
    CQtStudioStore store;
    CStudioWindow window(store, {});
    window.show();
    window.OpenDepth(*m_pDir / "ObjDisc.png");
    window.OpenTexture(*m_pDir / "MaskNoise.bmp");
    QTRY_VERIFY(!window.Model().Busy());
    QCOMPARE(Q(window.Model().LastFolder()), Q(m_pDir->Path()));
    QCOMPARE(SaveDialogFolder(window), Q(pictures));

    QVERIFY(window.SaveTo(out + "/first.png"));
    QCOMPARE(SaveDialogFolder(window), Q(out));
    // Remembered with the other settings.
    {
      CStudioWindow again(store, {});
      again.OpenDepth(*m_pDir / "ObjDisc.png");
      again.OpenTexture(*m_pDir / "MaskNoise.bmp");
      QTRY_VERIFY(!again.Model().Busy());
      QCOMPARE(SaveDialogFolder(again), Q(out));
    }

    // A folder that is missing or cannot be written: the next folder in line.
    std::filesystem::remove(out + "/first.png");
    std::filesystem::remove(out);
    QCOMPARE(SaveDialogFolder(window), Q(pictures));
    std::filesystem::permissions(pictures, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // The superuser writes everywhere: there the pictures folder stays writable.
    if (!QFileInfo(Q(pictures)).isWritable()) QCOMPARE(SaveDialogFolder(window), Q(home));
    std::filesystem::permissions(pictures, std::filesystem::perms::owner_all);
    std::filesystem::remove(pictures);
    QCOMPARE(SaveDialogFolder(window), Q(home));
  }

  // Save... names the file; a name without an extension takes the chosen type's.
  void theSaveDialogAddsTheChosenTypesExtension() {
    CScopedEnv path("PATH", StandInUserDirs(m_pDir->Path()) + ":" + qEnvironmentVariable("PATH").toStdString());
    CQtStudioStore store;
    CStudioWindow window(store, {});
    window.show();
    window.OpenDepth(*m_pDir / "ObjDisc.png");
    window.OpenTexture(*m_pDir / "MaskNoise.bmp");
    QTRY_VERIFY(!window.Model().Busy());
    const CAnswer answered = WhenShown<QFileDialog>([&](QFileDialog* dialog) {
      QCOMPARE(dialog->directory().absolutePath(), Q(m_pDir->Path()));
      dialog->selectNameFilter(QStringLiteral("BMP picture (*.bmp)"));
      // Typed as a user types it, without an extension.
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      QVERIFY(name != nullptr);
      name->setText(QStringLiteral("picture"));
      static_cast<QDialog*>(dialog)->accept();
    });
    Child<QPushButton>(window, "save")->click();
    QVERIFY(answered.Done());
    QVERIFY(std::filesystem::exists(*m_pDir / "picture.bmp"));
    QCOMPARE(window.Message(), QStringLiteral("Saved picture.bmp."));
    const Bytes saved = ReadBytes(*m_pDir / "picture.bmp");
    QVERIFY(saved.size() > 2 && saved[0] == 'B' && saved[1] == 'M');
  }

  void aboutNamesTheVersionAndTheLicence() {
    CQtStudioStore store;
    CStudioWindow window(store, {});
    window.show();
    QAction* about = nullptr;
    for (QAction* menu : window.menuBar()->actions())
      if (menu->text() == QStringLiteral("&Help"))
        for (QAction* item : menu->menu()->actions())
          if (item->text().contains(QStringLiteral("About"))) about = item;
    QVERIFY(about != nullptr);
    QString shown;
    const CAnswer answered = WhenShown<QMessageBox>([&](QMessageBox* box) {
      shown = box->text();
      box->accept();
    });
    about->trigger();
    QVERIFY(answered.Done());
    QVERIFY2(shown.startsWith(QStringLiteral("Olmaris Studio " OLMARIS_VERSION "\n")), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("GPL-3.0-or-later")), qPrintable(shown));
  }

  void f1ShowsHowToView() {
    CQtStudioStore store;
    CStudioWindow window(store, {});
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QString shown;
    const CAnswer answered = WhenShown<QMessageBox>([&](QMessageBox* box) {
      shown = box->text();
      box->accept();
    });
    QTest::keyClick(&window, Qt::Key_F1);
    QVERIFY(answered.Done());
    QVERIFY2(shown.startsWith(QStringLiteral("How to view a stereogram")), qPrintable(shown));
    QVERIFY(shown.contains(QStringLiteral("real size")));
  }

 private:
  // A folder on PATH whose xdg-user-dir names `pictures` as the pictures folder.
  std::string StandInUserDirs(const std::string& pictures) {
    const std::string bin = *m_pDir / "bin";
    std::filesystem::create_directories(bin);
    const std::string script = "#!/bin/sh\necho '" + pictures + "'\n";
    WriteBytes(bin + "/xdg-user-dir", Bytes(script.begin(), script.end()));
    std::filesystem::permissions(bin + "/xdg-user-dir", std::filesystem::perms::owner_all);
    return bin;
  }

  // The folder the Save dialog opens in; the dialog is closed unanswered.
  static QString SaveDialogFolder(CStudioWindow& window) {
    QString folder;
    const CAnswer answered = WhenShown<QFileDialog>([&](QFileDialog* dialog) {
      folder = dialog->directory().absolutePath();
      dialog->reject();
    });
    Child<QPushButton>(window, "save")->click();
    return answered.Done() ? folder : QStringLiteral("(no dialog)");
  }

  int RunCli(const std::string& args) { return RunCliIn(m_pDir->Path(), args); }

  std::unique_ptr<CScratchDir> m_pDir;
};

int main(int argc, char* argv[]) {
  StudioWindowTest tests;
  return RunStudioWindowTests(argc, argv, tests, &g_strConfigHome);
}

#include "StudioWindowTest.moc"
