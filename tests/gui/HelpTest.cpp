// SPDX-License-Identifier: GPL-3.0-or-later
// Help: the file beside the executable, the topic of the dialog that holds
// the focus, the help window's links and closing, the failed-help message.
#include <QAbstractTextDocumentLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBrowser>
#include <filesystem>

#include "GuiTestSupport.h"
#include "app/MainDlg.h"
#include "framework/AfxSystem.h"
#include "support/BmpBuilder.h"

namespace {

constexpr unsigned kMainContext = 0x20000 + 102;
constexpr unsigned kAboutContext = 0x20000 + 100;

QPushButton* Button(CDialogWindow& window, int id) { return qobject_cast<QPushButton*>(window.Control(id)); }

void WriteText(const std::string& path, const std::string& text) { WriteBytes(path, {text.begin(), text.end()}); }

const char kHelpText[] =
    "@title Test Help\n"
    "@topic 0x20066 Main topic\n"
    "<p>See <a href=\"topic:0x20064\">the about topic</a>.</p>\n"
    "@topic 0x20064 About topic\n"
    "<p>About.</p>\n";

// The topic the help window shows, 0 when it is not open.
unsigned ShownContext() {
  QWidget* help = AfxGetHelpWindow();
  return help != nullptr && help->isVisible() ? help->property("afxHelpContext").toUInt() : 0;
}

// Clicks the link in the main topic, as the user does: through the window,
// where a modal window that blocks it would swallow the click.
void ClickTheLink() {
  QWidget* help = AfxGetHelpWindow();
  auto* text = help->findChild<QTextBrowser*>(QStringLiteral("AfxHelpText"));
  QTextCursor cursor = text->document()->find(QStringLiteral("the about topic"));
  QVERIFY(!cursor.isNull());
  cursor.setPosition(cursor.selectionStart() + 2);
  const QPoint at = text->viewport()->mapTo(help, text->cursorRect(cursor).center());
  QTest::mouseClick(help->windowHandle(), Qt::LeftButton, {}, at);
}

}  // namespace

class HelpTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    m_pDir = std::make_unique<CScratchDir>();
    m_strHelpFile = *m_pDir / "test.HLP";
    WriteText(m_strHelpFile, kHelpText);
    m_strShippedPath = AfxGetApp()->m_strHelpFilePath;
    AfxGetApp()->m_strHelpFilePath = m_strHelpFile;
  }

  void cleanup() {
    AfxGetApp()->m_strHelpFilePath = m_strShippedPath;
    m_pDir.reset();
  }

  void theHelpFileIsTheExecutablesPathWithHLP() {
    // This executable has no extension, so ".HLP" is appended.
    QCOMPARE(QString::fromStdString(m_strShippedPath), QString::fromStdString(AfxGetModulePath() + ".HLP"));
  }

  void helpOpensAtTheTopicOfTheDialogWithTheFocus() {
    struct Case {
      const char* why;
      std::function<void(CDialogWindow&)> ask;
      unsigned context;
    } cases[] = {
        {"the Help button", [](CDialogWindow& w) { Button(w, 57670)->click(); }, kMainContext},
        {"Alt+H, its accelerator", [](CDialogWindow& w) { QTest::keyClick(&w, Qt::Key_H, Qt::AltModifier); }, kMainContext},
        {"F1 in the main dialog", [](CDialogWindow&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1); }, kMainContext},
        {"F1 in the About box",
         [](CDialogWindow& w) {
           const CAnswer about = WhenDialogShown(100, [](CDialogWindow& box) {
             QVERIFY(QTest::qWaitForWindowActive(&box));
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
             QTRY_VERIFY(ShownContext() != 0);
             Button(box, 1)->click();
           });
           Button(w, 57664)->click();
           QVERIFY(about.Done());
         },
         kAboutContext},
        {"Shift+F1 is not the help key",
         [](CDialogWindow&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1, Qt::ShiftModifier); }, 0},
    };
    for (const Case& c : cases) {
      CMainDlg dlg;
      const int boxes = MessageBoxesShown();
      RunMainDialog(dlg, [&c](CDialogWindow& window) {
        c.ask(window);
        // Help keys answer at once (a help window that opened would be there
        // now); an accelerator presses its button after a moment.
        AwaitAcceleratorClick(Button(window, 57670));
        QTRY_COMPARE(ShownContext(), c.context);
        if (c.context != 0) QCOMPARE(AfxGetHelpWindow()->windowTitle(), QStringLiteral("Test Help"));
        QVERIFY(QApplication::overrideCursor() == nullptr);  // the wait cursor is gone again
      });
      QCOMPARE(MessageBoxesShown(), boxes);
      // Closing the dialog closes help.
      QCOMPARE(ShownContext(), 0u);
      QVERIFY2(AfxGetHelpWindow() == nullptr, c.why);
    }
  }

  void linksOpenOtherTopicsEvenWhileTheAboutBoxIsOpen() {
    CMainDlg dlg;
    RunMainDialog(dlg, [](CDialogWindow& window) {
      Button(window, 57670)->click();
      QCOMPARE(ShownContext(), kMainContext);
      ClickTheLink();
      QTRY_COMPARE(ShownContext(), kAboutContext);

      // A modal About box blocks the main dialog, not the help window.
      Button(window, 57670)->click();
      QCOMPARE(ShownContext(), kMainContext);
      const CAnswer about = WhenDialogShown(100, [](CDialogWindow& box) {
        ClickTheLink();
        QTRY_COMPARE(ShownContext(), kAboutContext);
        Button(box, 1)->click();
      });
      Button(window, 57664)->click();
      QVERIFY(about.Done());
    });
  }

  void aHelpFileThatCannotBeUsedShowsTheFailedHelpMessage() {
    std::filesystem::create_directory(*m_pDir / "folder.HLP");
    WriteText(*m_pDir / "about-only.HLP", "@topic 0x20064 About\n<p>x</p>\n");
    WriteText(*m_pDir / "no-topics.HLP", "just some text\n");
    WriteText(*m_pDir / "huge.HLP", std::string(kHelpText) + std::string(2 << 20, 'x'));
    struct Case {
      const char* why;
      std::string file;
    } cases[] = {
        {"missing", *m_pDir / "none.HLP"},
        {"a folder", *m_pDir / "folder.HLP"},
        {"no topic for the main dialog", *m_pDir / "about-only.HLP"},
        {"no topics at all", *m_pDir / "no-topics.HLP"},
        {"far too large for a help file", *m_pDir / "huge.HLP"},
    };
    for (const Case& c : cases) {
      AfxGetApp()->m_strHelpFilePath = c.file;
      CMainDlg dlg;
      RunMainDialog(dlg, [&c](CDialogWindow& window) {
        QString text, caption;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QWidget* owner = nullptr;
        const CAnswer answered = WhenShown<QMessageBox>([&](QMessageBox* box) {
          text = box->text();
          caption = box->windowTitle();
          icon = box->icon();
          owner = box->parentWidget();
          box->button(QMessageBox::Ok)->click();
        });
        Button(window, 57670)->click();
        QVERIFY2(answered.Done(), c.why);
        QCOMPARE(text, QStringLiteral("无法启动帮助。"));
        QCOMPARE(caption, QString::fromStdString(AfxGetAppTitle()));
        QCOMPARE(icon, QMessageBox::Warning);
        QCOMPARE(owner, &window);
        QCOMPARE(ShownContext(), 0u);
      });
    }
  }

  void theHelpWindowGoesWhereItCoversNoPartOfTheDialog() {
    const QMargins frame(1, 20, 1, 4);
    const QSize preferred(460, 420);
    // The main dialog as a 1280 x 1024 screen centres it (frame included).
    const QRect centred(430, 304, 420, 399);
    struct Case {
      const char* why;
      QRect area;
      QRect dialog;
      QRect expected;  // the help window's frame
    } cases[] = {
        {"a wide screen: right of the dialog at full size", QRect(0, 0, 1920, 1080), QRect(750, 340, 420, 399),
         QRect(1178, 340, 462, 444)},
        {"1280 x 1024 has no room for all of it on either side: narrower, on the right",
         QRect(0, 0, 1280, 1024), centred, QRect(858, 304, 422, 444)},
        {"the dialog moved to the right edge: on its left", QRect(0, 0, 1280, 1024), QRect(860, 304, 420, 399),
         QRect(390, 304, 462, 444)},
        {"a dialog at the top of a short wide screen: below it, under its left edge",
         QRect(0, 0, 1280, 1024), QRect(0, 0, 1280, 399), QRect(0, 407, 462, 444)},
        {"the work area's own offset counts", QRect(100, 30, 1920, 1050), QRect(850, 355, 420, 399),
         QRect(1278, 355, 462, 444)},
        {"nothing beside, below or above holds even the minimum: over the right edge",
         QRect(0, 0, 640, 480), QRect(110, 40, 420, 399), QRect(178, 36, 462, 444)},
    };
    for (const Case& c : cases) {
      const QRect placed = AfxPlaceHelpWindow(c.area, c.dialog, frame, preferred);
      QVERIFY2(placed == c.expected, qPrintable(QStringLiteral("%1: got %2,%3 %4x%5")
                                                    .arg(c.why)
                                                    .arg(placed.x())
                                                    .arg(placed.y())
                                                    .arg(placed.width())
                                                    .arg(placed.height())));
      QVERIFY2(c.area.contains(placed), c.why);
      if (c.expected.intersects(c.dialog)) continue;  // the one case with no room at all
      QVERIFY2(!placed.intersects(c.dialog), c.why);
      QVERIFY2(placed.width() - 2 >= kHelpMinimumWidth && placed.height() - 24 >= kHelpMinimumHeight, c.why);
    }
  }

  // The help window shows the program's icon, as the dialog does.
  void theHelpWindowHasTheDialogsIcon() {
    CMainDlg dlg;
    RunMainDialog(dlg, [](CDialogWindow& window) {
      Button(window, 57670)->click();
      QTRY_VERIFY(ShownContext() != 0);
      const QIcon icon = AfxGetHelpWindow()->windowIcon();
      QVERIFY(!window.windowIcon().isNull());
      QVERIFY(!icon.isNull());
      QCOMPARE(icon.pixmap(32).toImage(), window.windowIcon().pixmap(32).toImage());
    });
  }

  void closingWithoutHelpShowsNothing() {
    // Telling a help viewer that never opened to close is no failure.
    AfxGetApp()->m_strHelpFilePath = *m_pDir / "none.HLP";
    const int boxes = MessageBoxesShown();
    CMainDlg dlg;
    // A box would have been shown, modally, before the dialog's end.
    RunMainDialog(dlg, [](CDialogWindow&) {});
    QCOMPARE(MessageBoxesShown(), boxes);
  }

 private:
  std::unique_ptr<CScratchDir> m_pDir;
  std::string m_strHelpFile;
  std::string m_strShippedPath;
};

OLMARIS_GUI_TEST_MAIN(HelpTest)

#include "HelpTest.moc"
