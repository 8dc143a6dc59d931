// SPDX-License-Identifier: GPL-3.0-or-later
// The main dialog's work: Start runs the Generate command, its reports are
// message boxes owned by the dialog, the browse buttons fill the lists.
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QTreeView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <filesystem>

#include "GuiTestSupport.h"
#include "app/MainDlg.h"
#include "framework/AfxSystem.h"
#include "image/DibImage.h"
#include "support/BmpBuilder.h"

namespace {

QComboBox* Combo(CDialogWindow& window, int id) { return qobject_cast<QComboBox*>(window.Control(id)); }
QPushButton* Button(CDialogWindow& window, int id) { return qobject_cast<QPushButton*>(window.Control(id)); }

QString Q(const std::string& text) { return QString::fromStdString(text); }

struct ShownBox {
  QString text, caption;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QWidget* owner = nullptr;
  Qt::WindowModality modality = Qt::NonModal;
};

// Records the next message box and presses its OK button.
CAnswer RecordBox(ShownBox& shown) {
  return WhenShown<QMessageBox>([&shown](QMessageBox* box) {
    shown = {box->text(), box->windowTitle(), box->icon(), box->parentWidget(), box->windowModality()};
    QVERIFY(box->button(QMessageBox::Ok) != nullptr);
    QCOMPARE(box->buttons().size(), 1);
    // Fixed in size with no maximise button, as window managers read both.
    QCOMPARE(box->minimumSize(), box->maximumSize());
    QVERIFY(!(box->windowFlags() & Qt::WindowMaximizeButtonHint));
    box->button(QMessageBox::Ok)->click();
  });
}

// Waits until the dialog has heard from the launcher of every viewer it
// started: a viewer the fake paint program stands for has recorded its
// arguments by then. At once when it started none.
void AwaitViewerOutcome(CDialogWindow& window) {
  QTRY_VERIFY_WITH_TIMEOUT(window.findChild<QTimer*>(QStringLiteral("AfxTimer1")) == nullptr, 15000);
}

std::uint32_t Le32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | std::uint32_t(bytes[at + 3]) << 24;
}

}  // namespace

class CommandTest : public QObject {
  Q_OBJECT

 private slots:
  void startRunsTheGenerateCommandOnTheListsTexts() {
    struct Case {
      const char* why;
      std::function<void(CDialogWindow&)> start;
    } cases[] = {
        {"Enter in the mask list, where the focus starts",
         [](CDialogWindow&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); }},
        {"Enter in the object list",
         [](CDialogWindow& w) {
           Combo(w, 1008)->setFocus();
           QTest::keyClick(Combo(w, 1008)->lineEdit(), Qt::Key_Enter);
         }},
        {"the Start button", [](CDialogWindow& w) { Button(w, 1006)->click(); }},
        {"Alt+S, its accelerator", [](CDialogWindow& w) { QTest::keyClick(&w, Qt::Key_S, Qt::AltModifier); }},
    };
    for (const Case& c : cases) {
      CWorkFolder work;
      work.WriteSampleBitmaps();
      const int boxes = MessageBoxesShown();
      CMainDlg dlg;
      RunMainDialog(dlg, [&](CDialogWindow& window) {
        QVERIFY(Button(window, 1006)->isDefault());
        c.start(window);
        // The viewer gets exactly the output's path, as one argument.
        QTRY_COMPARE(Q(work.ViewerArguments()), Q(work / "~TempOut.bmp") + "\n");
        const std::vector<std::uint8_t> output = ReadBytes(work / "~TempOut.bmp");
        QVERIFY(output.size() > 54);
        QCOMPARE(Le32(output, 18), 64u);  // the object's size, the mask's format
        QCOMPARE(Le32(output, 22), 30u);
        QCOMPARE(output[28], std::uint8_t(24));
        // Enter runs the command and adds nothing to the lists.
        QCOMPARE(Combo(window, 1007)->count(), 4);
        QCOMPARE(Combo(window, 1008)->count(), 4);
        QCOMPARE(MessageBoxesShown(), boxes);
        QVERIFY(window.isVisible());
      });
    }
  }

  // Whether a viewer showed the stereogram is known only once the detached
  // launcher has tried them; the dialog then says, once, where it went.
  void whenNoViewerStartsOneBoxSaysWhereTheStereogramWent() {
    struct Case {
      const char* why;
      std::vector<std::pair<std::string, std::string>> viewers;  // name, what it does after recording
      std::string shows;  // the viewer that showed it; empty: none did
    } cases[] = {
        {"the paint program and the desktop's viewer fail, no other viewer installed",
         {{"pbrush.exe", "exit 1"}, {"xdg-open", "exit 3"}}, ""},
        {"no viewer on PATH at all", {}, ""},
        {"a viewer after the failing ones shows it, and no box",
         {{"pbrush.exe", "exit 1"}, {"xdg-open", "exit 3"}, {"feh", ""}}, "feh"},
    };
    for (const Case& c : cases) {
      CWorkFolder work;
      work.WriteSampleBitmaps();
      work.RemoveViewer("pbrush.exe");
      for (const auto& [name, ending] : c.viewers) work.WriteViewer(name, ending);
      work.OnlyFakeViewers();
      const int boxes = MessageBoxesShown();
      CMainDlg dlg;
      RunMainDialog(dlg, [&](CDialogWindow& window) {
        ShownBox shown;
        const CAnswer answered = RecordBox(shown);
        Button(window, 1006)->click();
        const QString output = Q(work / "~TempOut.bmp");
        QVERIFY2(ReadBytes(work / "~TempOut.bmp").size() > 54, c.why);
        if (c.shows.empty()) {
          QTRY_VERIFY2(answered.Done(), c.why);
          QCOMPARE(shown.text, "No image viewer could be started.\nThe stereogram was saved as\n" + output);
          QCOMPARE(shown.icon, QMessageBox::Warning);
          QCOMPARE(shown.owner, &window);
        } else {
          QTRY_COMPARE(Q(work.ViewerArguments(c.shows)), output + "\n");
        }
        // The dialog has stopped looking once the launcher told; one box at most.
        AwaitViewerOutcome(window);
        QCOMPARE(MessageBoxesShown(), boxes + (c.shows.empty() ? 1 : 0));
        QVERIFY(window.isVisible());
      });
    }
  }

  void reportsAreWarningBoxesOwnedByTheDialog() {
    struct Case {
      const char* why;
      QString mask, object;
      QString text;
    } cases[] = {
        {"a text without .bmp is reported whole", "MaskDot.gif", "ObjHeart.bmp", "MaskDot.gif is not a suitable BMP file."},
        {"an empty text leaves nothing in front", "", "ObjHeart.bmp", " is not a suitable BMP file."},
        {"a missing file is named without its extension", "Missing.bmp", "ObjHeart.bmp", "Missing is not a suitable BMP file."},
        {"typed non-ASCII text reaches the command intact", "Mäske.gif", "ObjHeart.bmp", "Mäske.gif is not a suitable BMP file."},
        {"the object is examined after the mask", "MaskPanda.bmp", "Nope.bmp", "Nope is not a suitable BMP file."},
    };
    for (const Case& c : cases) {
      CWorkFolder work;
      work.WriteSampleBitmaps();
      CMainDlg dlg;
      RunMainDialog(dlg, [&](CDialogWindow& window) {
        QLineEdit* mask = Combo(window, 1007)->lineEdit();
        mask->clear();
        TypeText(mask, c.mask);
        Combo(window, 1008)->setEditText(c.object);
        ShownBox shown;
        const CAnswer answered = RecordBox(shown);
        Button(window, 1006)->click();
        QVERIFY2(answered.Done(), c.why);
        QCOMPARE(shown.text, c.text);
        QCOMPARE(shown.caption, Q(AfxGetAppTitle()));
        QCOMPARE(shown.icon, QMessageBox::Warning);
        QCOMPARE(shown.owner, &window);
        QCOMPARE(shown.modality, Qt::WindowModal);
        AwaitViewerOutcome(window);
        QCOMPARE(Q(work.ViewerArguments()), QString());
      });
    }
  }

  // Tex.bmp and Tex.BMP side by side: the one typed is the one used.
  void theMaskAsTypedIsTheOneUsed() {
    const struct {
      QString typed;
      std::uint8_t bits;
    } cases[] = {{"Tex.bmp", 24}, {"Tex.BMP", 8}};
    for (const auto& c : cases) {
      CWorkFolder work;
      work.WriteSampleBitmaps();
      BmpPicture tex;
      tex.width = 8;
      tex.bitCount = 24;
      WriteBytes(work / "Tex.bmp", MakeBmp(tex));
      tex.bitCount = 8;
      WriteBytes(work / "Tex.BMP", MakeBmp(tex));
      CMainDlg dlg;
      RunMainDialog(dlg, [&](CDialogWindow& window) {
        Combo(window, 1007)->setEditText(c.typed);
        Button(window, 1006)->click();
        QTRY_COMPARE(Q(work.ViewerArguments()), Q(work / "~TempOut.bmp") + "\n");
        QCOMPARE(ReadBytes(work / "~TempOut.bmp")[28], c.bits);
      });
    }
  }

  void aFileErrorIsAStopBoxAndStartsNoViewer() {
    CWorkFolder work;
    work.WriteSampleBitmaps();
    // The output's name is taken by a folder, so the file cannot be created.
    std::filesystem::create_directory(work / "~TempOut.bmp");
    CMainDlg dlg;
    RunMainDialog(dlg, [&](CDialogWindow& window) {
      ShownBox shown;
      const CAnswer answered = RecordBox(shown);
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      QVERIFY(answered.Done());
      QCOMPARE(shown.icon, QMessageBox::Critical);
      QVERIFY2(shown.text.contains(Q(work / "~TempOut.bmp")), qPrintable(shown.text));
      QCOMPARE(shown.caption, Q(AfxGetAppTitle()));
      QCOMPARE(shown.owner, &window);
      AwaitViewerOutcome(window);
      QCOMPARE(Q(work.ViewerArguments()), QString());
      QVERIFY(window.isVisible());
    });
  }

  void theFileDialogOpensOnTheBaseDirectorysBitmaps() {
    CWorkFolder work;
    CMainDlg dlg;
    const std::intptr_t result = RunMainDialog(dlg, [&](CDialogWindow& window) {
      const CAnswer answered = WhenShown<QFileDialog>([&](QFileDialog* files) {
        // The toolkit's own dialog: a desktop one is no widget and would hang the test.
        QVERIFY(files->testOption(QFileDialog::DontUseNativeDialog));
        QCOMPARE(files->parentWidget(), &window);
        QCOMPARE(files->windowModality(), Qt::WindowModal);
        QCOMPARE(files->acceptMode(), QFileDialog::AcceptOpen);
        QCOMPARE(files->fileMode(), QFileDialog::AnyFile);  // the file need not exist
        QCOMPARE(files->nameFilters(), QStringList{"BMP (*.bmp)"});
        QCOMPARE(files->defaultSuffix(), QStringLiteral("bmp"));
        QCOMPARE(files->directory().absolutePath(), Q(work.Path()));
        // The program only reads what it opens: no "open as read-only" choice.
        for (const QCheckBox* box : files->findChildren<QCheckBox*>())
          QVERIFY2(!box->isVisible(), qPrintable(box->text()));
        QCOMPARE(files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text(), QString());
        // The main dialog takes no input meanwhile: a click on Exit goes nowhere.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, window.Control(2)->geometry().center());
        files->reject();
      });
      Button(window, 1001)->click();
      QVERIFY(answered.Done());
    });
    // Exit would have ended it with IDCANCEL.
    QCOMPARE(result, std::intptr_t(kLeftOpen));
  }

  void theFileDialogShowsItsColumnsWhole() {
    CWorkFolder work;
    work.WriteSampleBitmaps();
    // Sizes with four digits before the unit, as the sample bitmaps have.
    WriteBytes(work / "MaskPanda.bmp", std::vector<std::uint8_t>(18 * 1024 + 820, 0));
    WriteBytes(work / "ObjHeart.bmp", std::vector<std::uint8_t>(900 * 1024 + 50, 0));
    CMainDlg dlg;
    RunMainDialog(dlg, [&](CDialogWindow& window) {
      const CAnswer answered = WhenShown<QFileDialog>([&](QFileDialog* files) {
        auto* tree = files->findChild<QTreeView*>(QStringLiteral("treeView"));
        QVERIFY(tree != nullptr);
        const QAbstractItemModel* model = tree->model();
        // Every cell's text fits its column once the folder has been read.
        auto cut = [&]() -> QString {
          if (model->rowCount(tree->rootIndex()) < 2) return QStringLiteral("not read yet");
          for (int row = 0; row < model->rowCount(tree->rootIndex()); ++row) {
            for (int column = 0; column < model->columnCount(tree->rootIndex()); ++column) {
              const QModelIndex index = model->index(row, column, tree->rootIndex());
              const QString text = index.data().toString();
              const int icon = column == 0 ? tree->iconSize().width() + 4 : 0;
              if (tree->fontMetrics().horizontalAdvance(text) + icon + 6 > tree->columnWidth(column)) return text;
            }
          }
          return {};
        };
        QTRY_COMPARE(cut(), QString());
        // And all of them side by side, within the screen.
        int total = 0;
        for (int column = 0; column < model->columnCount(tree->rootIndex()); ++column) total += tree->columnWidth(column);
        QVERIFY(total <= tree->viewport()->width());
        QVERIFY(files->screen()->availableGeometry().contains(files->frameGeometry()));
        files->reject();
      });
      Button(window, 1001)->click();
      QVERIFY(answered.Done());
    });
  }

  void browseButtonsPutTheChosenPathInTheirList() {
    CWorkFolder work;
    std::filesystem::create_directory(work / "art");
    WriteBytes(work / "art/tex.BMP", MakeBmp({}));
    std::string deep = work / "art";
    for (int i = 0; i < 5; ++i) deep += "/" + std::string(60, char('a' + i));
    std::filesystem::create_directories(deep);
    const std::string longPath = deep + "/tex.bmp";
    QVERIFY(longPath.size() > 260);

    struct Case {
      const char* why;
      int button, list;
      std::string typed;     // into the file dialog's name field; empty cancels
      std::string expected;  // the list's text afterwards
      std::string directory; // the current directory afterwards
    } cases[] = {
        {"an existing bitmap, extension in capitals", 1001, 1007, work / "art/tex.BMP", work / "art/tex.BMP", work / "art"},
        {"the object's button fills the object's list", 1003, 1008, work / "art/tex.BMP", work / "art/tex.BMP", work / "art"},
        {"a bitmap that does not exist is taken", 1001, 1007, work / "art/none.bmp", work / "art/none.bmp", work / "art"},
        {"a name without extension gets .bmp", 1001, 1007, "pic", work / "pic.bmp", work.Path()},
        {"another type is ignored", 1001, 1007, work / "art/notes.txt", "MaskPanda.bmp", work / "art"},
        {"a path past the original 260 characters", 1001, 1007, longPath, longPath, deep},
        {"cancel leaves the list", 1001, 1007, "", "MaskPanda.bmp", work.Path()},
    };
    for (const Case& c : cases) {
      QVERIFY(::chdir(work.Path().c_str()) == 0);
      CMainDlg dlg;
      RunMainDialog(dlg, [&](CDialogWindow& window) {
        const CAnswer answered = WhenShown<QFileDialog>([&c](QFileDialog* files) {
          if (c.typed.empty()) {
            files->reject();
            return;
          }
          QLineEdit* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
          name->setText(Q(c.typed));
          QTest::keyClick(name, Qt::Key_Return);
        });
        Button(window, c.button)->click();
        QVERIFY2(answered.Done(), c.why);
        QCOMPARE(Combo(window, c.list)->currentText(), Q(c.expected));
        // The dialog moves the current directory, as the original's does; the base stays.
        QCOMPARE(Q(AfxGetCurrentDirectory()), Q(c.directory));
        QCOMPARE(Q(g_strBaseDir), Q(work.Path() + "/"));
      });
    }
  }

  void aTypedPatternFiltersTheFileDialog() {
    CWorkFolder work;
    CMainDlg dlg;
    RunMainDialog(dlg, [&](CDialogWindow& window) {
      bool stayedOpen = false;
      QString filter;
      const CAnswer answered = WhenShown<QFileDialog>([&](QFileDialog* files) {
        QLineEdit* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        name->setText(QStringLiteral("*.txt"));
        QTest::keyClick(name, Qt::Key_Return);
        stayedOpen = files->isVisible();
        filter = files->selectedNameFilter();
        QCOMPARE(files->nameFilters(), (QStringList{"*.txt", "BMP (*.bmp)"}));
        files->reject();
      });
      Button(window, 1001)->click();
      QVERIFY(answered.Done());
      QVERIFY(stayedOpen);
      QCOMPARE(filter, QStringLiteral("*.txt"));
      QCOMPARE(Combo(window, 1007)->currentText(), QStringLiteral("MaskPanda.bmp"));
    });
  }

  void aBrowsedFileThatDoesNotExistIsReportedByStart() {
    CWorkFolder work;
    work.WriteSampleBitmaps();
    CMainDlg dlg;
    RunMainDialog(dlg, [&](CDialogWindow& window) {
      const CAnswer chosen = WhenShown<QFileDialog>([&work](QFileDialog* files) {
        QLineEdit* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        name->setText(Q(work / "none.bmp"));
        QTest::keyClick(name, Qt::Key_Return);
      });
      Button(window, 1003)->click();
      QVERIFY(chosen.Done());
      ShownBox shown;
      const CAnswer reported = RecordBox(shown);
      Button(window, 1006)->click();
      QVERIFY(reported.Done());
      QCOMPARE(shown.text, Q(work / "none") + " is not a suitable BMP file.");
    });
  }
};

OLMARIS_GUI_TEST_MAIN(CommandTest)

#include "CommandTest.moc"
