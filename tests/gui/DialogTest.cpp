// SPDX-License-Identifier: GPL-3.0-or-later
// The main dialog and the About box as windows: their templates, lists,
// keys, system menu, icons and clean-up.
#include <unistd.h>

#include <QClipboard>
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <filesystem>

#include "GuiTestSupport.h"
#include "app/AboutDlg.h"
#include "app/MainDlg.h"
#include "app/StereoApp.h"
#include "image/DibImage.h"
#include "stereo/StereoImage.h"

namespace {

const QStringList kSerifFamilies = {"Times New Roman", "Liberation Serif"};

enum class Kind { Combo, Button, Label, Icon };

// One control as its template describes it, in dialog units.
struct ExpectedControl {
  int id;
  Kind kind;
  const char* text;
  int x, y, cx, cy;
};

// The main dialog, in tab order, then the two labels.
const ExpectedControl kMainControls[] = {
    {1007, Kind::Combo, "MaskPanda.bmp", 15, 30, 105, 95},
    {1001, Kind::Button, "Select your &mask...", 135, 30, 90, 15},
    {1008, Kind::Combo, "ObjHeart.bmp", 15, 75, 105, 95},
    {1003, Kind::Button, "Select your &object...", 135, 75, 90, 15},
    {1006, Kind::Button, "&Start", 80, 115, 70, 25},
    {57670, Kind::Button, "&Help", 20, 170, 40, 14},
    {57664, Kind::Button, "&About", 126, 170, 40, 14},
    {2, Kind::Button, "&Exit", 179, 170, 40, 14},
    {-1, Kind::Label, "Mask:", 20, 15, 40, 10},
    {-1, Kind::Label, "Object:", 20, 60, 40, 10},
};

const ExpectedControl kAboutControls[] = {
    {-1, Kind::Icon, nullptr, 10, 19, 20, 20},
    {-1, Kind::Label, "Olmaris  V1.0", 39, 12, 119, 8},
    {-1, Kind::Label, nullptr, 39, 32, 185, 43},  // the maker's notice: our own words
    {1, Kind::Button, "&OK", 174, 9, 50, 14},
};

// Dialog units to pixels, worked out here from the window's font.
QRect Pixels(const QFont& font, int x, int y, int cx, int cy) {
  const QFontMetrics metrics(font);
  const int baseX = (metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) + 26) / 52;
  const int baseY = metrics.height();
  auto scale = [](int v, int base, int div) { return (v * base + div / 2) / div; };
  return {scale(x, baseX, 4), scale(y, baseY, 8), scale(cx, baseX, 4), scale(cy, baseY, 8)};
}

QComboBox* Combo(CDialogWindow& window, int id) { return qobject_cast<QComboBox*>(window.Control(id)); }
QPushButton* Button(CDialogWindow& window, int id) { return qobject_cast<QPushButton*>(window.Control(id)); }

void CheckControls(CDialogWindow& window, std::span<const ExpectedControl> expected) {
  const auto& controls = window.Controls();
  QCOMPARE(controls.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const ExpectedControl& e = expected[i];
    const auto [id, widget] = controls[i];
    const QByteArray where = QByteArray("control #") + QByteArray::number(qulonglong(i));
    QVERIFY2(id == e.id, where);
    const QRect du = Pixels(window.font(), e.x, e.y, e.cx, e.cy);
    switch (e.kind) {
      case Kind::Combo: {
        auto* combo = qobject_cast<QComboBox*>(widget);
        QVERIFY2(combo != nullptr && combo->isEditable(), where);
        QCOMPARE(combo->currentText(), QString::fromUtf8(e.text));
        // The closed height is the font's; the template's height is the open list's.
        QCOMPARE(combo->geometry(), QRect(du.topLeft(), QSize(du.width(), combo->sizeHint().height())));
        break;
      }
      case Kind::Button: {
        auto* button = qobject_cast<QPushButton*>(widget);
        QVERIFY2(button != nullptr, where);
        QCOMPARE(button->text(), QString::fromUtf8(e.text));
        QCOMPARE(button->geometry(), du);
        break;
      }
      case Kind::Label: {
        auto* label = qobject_cast<QLabel*>(widget);
        QVERIFY2(label != nullptr && label->textFormat() == Qt::PlainText, where);
        if (e.text != nullptr) QCOMPARE(label->text(), QString::fromUtf8(e.text));
        QVERIFY2(!label->text().isEmpty(), where);
        QCOMPARE(label->geometry(), du);
        break;
      }
      case Kind::Icon: {
        auto* label = qobject_cast<QLabel*>(widget);
        QVERIFY2(label != nullptr && !label->pixmap().isNull(), where);
        // An icon control takes the icon's size.
        QCOMPARE(label->geometry(), QRect(du.topLeft(), QSize(32, 32)));
        break;
      }
    }
  }
}

// The text is laid out in its box without running out of it.
void CheckTextFits(CDialogWindow& window) {
  for (const auto& [id, widget] : window.Controls()) {
    if (auto* label = qobject_cast<QLabel*>(widget); label != nullptr && label->pixmap().isNull())
      QVERIFY2(label->heightForWidth(label->width()) <= label->height(), qPrintable(label->text()));
    if (auto* button = qobject_cast<QPushButton*>(widget))
      QVERIFY2(button->fontMetrics().horizontalAdvance(button->text().remove(u'&')) + 8 <= button->width(),
               qPrintable(button->text()));
  }
}

std::vector<int> TabOrder(CDialogWindow& window) {
  std::vector<int> ids;
  QWidget* start = window.Control(1007);
  QWidget* w = start;
  do {
    for (const auto& [id, control] : window.Controls())
      if (control == w && (w->focusPolicy() & Qt::TabFocus) != 0) ids.push_back(id);
    w = w->nextInFocusChain();
  } while (w != start && ids.size() < 20);
  return ids;
}

}  // namespace

class DialogTest : public QObject {
  Q_OBJECT

 private slots:
  void mainDialogMatchesItsTemplate() {
    CMainDlg dlg;
    RunMainDialog(dlg, [](CDialogWindow& window) {
      QCOMPARE(window.windowTitle(), QStringLiteral("Olmaris"));
      // Times New Roman, or its metric twin where it is not installed, at 10 points on this screen.
      QVERIFY(kSerifFamilies.contains(QFontInfo(window.font()).family()));
      const int dpi = qRound(window.screen()->logicalDotsPerInchY());
      QCOMPARE(window.font().pixelSize(), (10 * dpi + 36) / 72);
      const QSize size = Pixels(window.font(), 0, 0, 239, 200).size();
      QCOMPARE(window.size(), size);
      QCOMPARE(window.minimumSize(), size);
      QCOMPARE(window.maximumSize(), size);
      const Qt::WindowFlags flags = window.windowFlags();
      QVERIFY(!(flags & Qt::WindowMinimizeButtonHint) && !(flags & Qt::WindowMaximizeButtonHint));
      QVERIFY((flags & Qt::WindowCloseButtonHint) && (flags & Qt::WindowTitleHint));
      CheckControls(window, kMainControls);
      CheckTextFits(window);
      // The application handles ID_HELP, so the Help button stays.
      QVERIFY(window.Control(57670)->isVisible());
    });
  }

  void aboutBoxMatchesItsTemplate() {
    CMainDlg dlg;
    const std::intptr_t result = RunMainDialog(dlg, [](CDialogWindow& main) {
      const CAnswer answered = WhenDialogShown(100, [&main](CDialogWindow& about) {
        QCOMPARE(about.windowTitle(), QStringLiteral("About Olmaris"));
        QVERIFY(kSerifFamilies.contains(QFontInfo(about.font()).family()));
        QCOMPARE(about.size(), Pixels(about.font(), 0, 0, 234, 81).size());
        // Fixed in size with no maximise button, as window managers read both.
        QCOMPARE(about.minimumSize(), about.maximumSize());
        QVERIFY(!(about.windowFlags() & Qt::WindowMaximizeButtonHint));
        CheckControls(about, kAboutControls);
        CheckTextFits(about);
        QVERIFY(Button(about, 1)->isDefault());
        // Owned by the main dialog, which takes no input meanwhile, and centred on it.
        QCOMPARE(about.parentWidget(), &main);
        QCOMPARE(about.windowModality(), Qt::WindowModal);
        QVERIFY((about.frameGeometry().center() - main.frameGeometry().center()).manhattanLength() <= 2);
        // A click on Exit goes nowhere while the About box is open.
        QTest::mouseClick(main.windowHandle(), Qt::LeftButton, {}, main.Control(2)->geometry().center());
        QTest::keyClick(&about, Qt::Key_Escape);
      });
      Button(main, 57664)->click();
      QVERIFY(answered.Done());
      QVERIFY(!FindDialogWindow(100));
      QVERIFY(main.isVisible());
    });
    // Exit would have ended it with IDCANCEL.
    QCOMPARE(result, std::intptr_t(kLeftOpen));
  }

  void mainDialogIsCentredOnTheWorkArea() {
    CMainDlg dlg;
    RunMainDialog(dlg, [](CDialogWindow& window) {
      const QRect area = window.screen()->availableGeometry();
      QVERIFY((window.frameGeometry().center() - area.center()).manhattanLength() <= 2);
    });
  }

  void listsHoldTheSamplesInOrderWithTheFirstSelected() {
    CMainDlg dlg;
    RunMainDialog(dlg, [](CDialogWindow& window) {
      const QStringList masks{"MaskPanda.bmp", "MaskDot.bmp", "MaskPatch.bmp", "MaskWolf.bmp"};
      const QStringList objects{"ObjHeart.bmp", "ObjEllipse.bmp", "ObjMan.bmp", "ObjTovu.bmp"};
      for (const auto& [id, names] : {std::pair{1007, masks}, std::pair{1008, objects}}) {
        QComboBox* combo = Combo(window, id);
        QStringList items;
        for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
        QCOMPARE(items, names);
        QCOMPARE(combo->currentIndex(), 0);
        QCOMPARE(combo->lineEdit()->text(), names.first());
        QCOMPARE(combo->insertPolicy(), QComboBox::NoInsert);
        QVERIFY(combo->completer() == nullptr);  // typing is not completed from the list
      }
    });
  }

  void focusStartsOnTheMaskListAndFollowsTheTabOrder() {
    CMainDlg dlg;
    RunMainDialog(dlg, [](CDialogWindow& window) {
      QWidget* focus = QApplication::focusWidget();
      QVERIFY(focus == window.Control(1007) || focus == Combo(window, 1007)->lineEdit());
      QCOMPARE(TabOrder(window), (std::vector<int>{1007, 1001, 1008, 1003, 1006, 57670, 57664, 2}));
    });
  }

  void startIsTheDefaultButtonExceptWhileAnotherButtonHasTheFocus() {
    CMainDlg dlg;
    RunMainDialog(dlg, [](CDialogWindow& window) {
      auto defaults = [&window] {
        std::vector<int> ids;
        for (const auto& [id, control] : window.Controls())
          if (auto* button = qobject_cast<QPushButton*>(control); button != nullptr && button->isDefault())
            ids.push_back(id);
        return ids;
      };
      // Qt would make the first button the default on its own; it must be Start.
      QCOMPARE(defaults(), std::vector<int>{1006});
      window.Control(57664)->setFocus(Qt::TabFocusReason);
      QCOMPARE(defaults(), std::vector<int>{57664});
      window.Control(1007)->setFocus(Qt::TabFocusReason);
      QCOMPARE(defaults(), std::vector<int>{1006});
    });
  }

  void typingStopsWhenTheFieldIsFullButSetTextMayBeLonger() {
    CMainDlg dlg;
    RunMainDialog(dlg, [](CDialogWindow& window) {
      QLineEdit* edit = Combo(window, 1007)->lineEdit();
      edit->clear();
      TypeText(edit, QString(80, u'W'));
      const qsizetype typed = edit->text().size();
      QVERIFY(typed > 5 && typed < 80);
      QVERIFY(edit->fontMetrics().horizontalAdvance(edit->text()) < edit->width());
      // Non-ASCII characters are typed like any other, up to the same limit.
      edit->clear();
      TypeText(edit, QStringLiteral("Äö"));
      QCOMPARE(edit->text(), QStringLiteral("Äö"));

      // A long path from a browse button stays whole and can be shortened, not lengthened.
      const QString longPath = QStringLiteral("/a/long/path/to/some/folder/of/textures/tex.bmp");
      edit->setText(longPath);
      TypeText(edit, QStringLiteral("x"));
      QCOMPARE(edit->text(), longPath);
      QTest::keyClick(edit, Qt::Key_Backspace);
      QCOMPARE(edit->text(), longPath.chopped(1));

      // Pasting is held to the same limit, from the keyboard and from the edit's menu.
      edit->setText(QStringLiteral("ab"));
      edit->end(false);
      QGuiApplication::clipboard()->setText(QString(80, u'W'));
      QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
      QCOMPARE(edit->text(), QStringLiteral("ab"));
      QGuiApplication::clipboard()->setText(QStringLiteral("cd"));
      QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
      QCOMPARE(edit->text(), QStringLiteral("abcd"));
      QGuiApplication::clipboard()->setText(QString(80, u'W'));
      bool pasteOffered = false;
      const CAnswer menu = WhenShown<QMenu>([&pasteOffered](QMenu* popup) {
        for (QAction* action : popup->actions()) {
          if (!action->text().endsWith(QStringLiteral("\tCtrl+V"))) continue;
          pasteOffered = true;
          action->trigger();
        }
        popup->close();
      });
      QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), edit->mapToGlobal(QPoint(2, 2)));
      QApplication::sendEvent(edit, &event);
      QVERIFY(menu.Done());
      QVERIFY(pasteOffered);
      QCOMPARE(edit->text(), QStringLiteral("abcd"));
    });
  }

  void escapeExitAndTheCloseBoxEndTheDialog() {
    struct Case {
      const char* why;
      std::function<void(CDialogWindow&)> close;
    } cases[] = {
        {"Escape cancels", [](CDialogWindow&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }},
        {"Exit is the cancel button", [](CDialogWindow& w) { Button(w, 2)->click(); }},
        {"Alt+E presses Exit",
         [](CDialogWindow& w) {
           QTest::keyClick(&w, Qt::Key_E, Qt::AltModifier);
           AwaitAcceleratorClick(Button(w, 2));
         }},
        {"the close box is the system menu's Close", [](CDialogWindow& w) { w.close(); }},
        {"the system menu's Close", [](CDialogWindow& w) { w.Dialog().SendMessage(WM_SYSCOMMAND, SC_CLOSE); }},
    };
    for (const Case& c : cases) {
      CMainDlg dlg;
      QCOMPARE(RunMainDialog(dlg, c.close), std::intptr_t(IDCANCEL));
    }
  }

  void aboutBoxOpensFromItsButtonAndAltA() {
    struct Case {
      const char* why;
      std::function<void(CDialogWindow&)> open;
    } cases[] = {
        {"the About button", [](CDialogWindow& w) { Button(w, 57664)->click(); }},
        {"Alt+A, the button's accelerator", [](CDialogWindow& w) { QTest::keyClick(&w, Qt::Key_A, Qt::AltModifier); }},
    };
    for (const Case& c : cases) {
      CMainDlg dlg;
      RunMainDialog(dlg, [&c](CDialogWindow& main) {
        const CAnswer answered = WhenDialogShown(100, [](CDialogWindow& about) { Button(about, 1)->click(); });
        c.open(main);
        QTRY_VERIFY2(answered.Done(), c.why);
        QTRY_VERIFY(!FindDialogWindow(100));
      });
    }
  }

  void systemCommandsOfTheAboutItemOpenTheAboutBox() {
    CMainDlg dlg;
    RunMainDialog(dlg, [](CDialogWindow& main) {
      // The low four bits are the system's; 0x0010 to 0x001F all mean the About item,
      // and only the low 16 bits of the id count.
      for (unsigned id : {0x0010u, 0x0013u, 0x001Fu, 0x10010u}) {
        const CAnswer answered = WhenDialogShown(100, [](CDialogWindow& about) { QTest::keyClick(&about, Qt::Key_Return); });
        main.Dialog().SendMessage(WM_SYSCOMMAND, id);
        QVERIFY2(answered.Done(), qPrintable(QString::number(id, 16)));
      }
      for (unsigned id : {0x0000u, 0x000Fu, 0x0020u, 0xF010u}) {
        bool opened = false;
        const CAnswer answered = WhenDialogShown(100, [&opened](CDialogWindow& about) {
          opened = true;
          Button(about, 1)->click();
        });
        // The About box would run its loop inside SendMessage.
        main.Dialog().SendMessage(WM_SYSCOMMAND, id);
        QVERIFY2(!opened, qPrintable(QString::number(id, 16)));
      }
      QVERIFY(main.isVisible());
    });
  }

  void systemMenuIsTheBackgroundsContextMenu() {
    CMainDlg dlg;
    RunMainDialog(dlg, [](CDialogWindow& main) {
      QStringList items;
      const CAnswer aboutShown = WhenDialogShown(100, [](CDialogWindow& about) { Button(about, 1)->click(); });
      const CAnswer menuShown = WhenShown<QMenu>([&items](QMenu* menu) {
        QAction* about = nullptr;
        for (QAction* action : menu->actions()) {
          items << (action->isSeparator() ? QStringLiteral("-") : action->text());
          if (action->text() == QStringLiteral("About OLM(&A)...")) about = action;
        }
        QVERIFY(about != nullptr);
        menu->setActiveAction(about);
        QTest::keyClick(menu, Qt::Key_Return);
      });
      // A right-click on the background, between the lists and the buttons.
      const QPoint background(5, main.height() / 2);
      QVERIFY(main.childAt(background) == nullptr);
      QContextMenuEvent event(QContextMenuEvent::Mouse, background, main.mapToGlobal(background));
      QApplication::sendEvent(&main, &event);
      QVERIFY(menuShown.Done());
      QCOMPARE(items, (QStringList{"&Close\tAlt+F4", "-", "About OLM(&A)..."}));
      QTRY_VERIFY(aboutShown.Done());

      // A right-click on a button is the button's.
      bool menuOnButton = false;
      const CAnswer noMenu = WhenShown<QMenu>([&menuOnButton](QMenu* menu) {
        menuOnButton = true;
        menu->close();
      });
      QWidget* start = main.Control(1006);
      QContextMenuEvent onButton(QContextMenuEvent::Mouse, QPoint(3, 3), start->mapToGlobal(QPoint(3, 3)));
      // A menu would run its loop inside the event's delivery.
      QApplication::sendEvent(start, &onButton);
      QVERIFY(!menuOnButton);
    });
  }

  void iconsAreTheApplicationIcon() {
    CMainDlg dlg;
    RunMainDialog(dlg, [](CDialogWindow& main) {
      const HICON icon = AfxGetApp()->LoadIcon(IDR_MAINFRAME);
      QVERIFY(icon != nullptr);
      const QList<QSize> sizes = icon->icon.availableSizes();
      QVERIFY(sizes.contains(QSize(32, 32)) && sizes.contains(QSize(16, 16)));
      // Big and small icon both set on the window.
      const QList<QSize> windowSizes = main.windowIcon().availableSizes();
      QVERIFY(windowSizes.contains(QSize(32, 32)) && windowSizes.contains(QSize(16, 16)));
      QCOMPARE(main.windowIcon().pixmap(32, 32).toImage(), icon->icon.pixmap(32, 32).toImage());
      QCOMPARE(reinterpret_cast<HICON>(main.Dialog().SendMessage(WM_QUERYDRAGICON)), icon);

      const CAnswer answered = WhenDialogShown(100, [icon](CDialogWindow& about) {
        auto* label = qobject_cast<QLabel*>(about.Controls().front().second);
        QCOMPARE(label->pixmap().toImage(), icon->icon.pixmap(32, 32).toImage());
        Button(about, 1)->click();
      });
      Button(main, 57664)->click();
      QVERIFY(answered.Done());
    });
  }

  void initialisationRecordsTheBaseDirectory() {
    CWorkFolder work;
    const std::string gone = work / "gone";
    struct Case {
      const char* why;
      std::string directory;
      std::string expected;
    } cases[] = {
        {"a trailing '/' is added", work.Path(), work.Path() + "/"},
        {"the root keeps its only '/'", "/", "/"},
        {"an unreadable working directory gives the root", gone, "/"},
    };
    for (const Case& c : cases) {
      std::filesystem::create_directory(gone);
      QVERIFY(::chdir(c.directory.c_str()) == 0);
      if (c.directory == gone) std::filesystem::remove(gone);
      g_strBaseDir = "unset";
      CMainDlg dlg;
      RunMainDialog(dlg, [](CDialogWindow&) {});
      QVERIFY2(g_strBaseDir == c.expected, c.why);
    }
  }

  void destroyFreesTheImages() {
    g_pMask = std::make_unique<CStereoImage>();
    g_pObject = std::make_unique<CStereoImage>();
    g_pOutput = std::make_unique<CStereoImage>();
    CMainDlg dlg;
    RunMainDialog(dlg, [](CDialogWindow&) { QVERIFY(g_pMask && g_pObject && g_pOutput); });
    QVERIFY(!g_pMask && !g_pObject && !g_pOutput);
  }

  void theApplicationRunsTheMainDialogAndThenEnds() {
    QVERIFY(AfxGetApp() == &theApp);
    bool ran = false;
    const CAnswer answered = WhenDialogShown(102, [&ran](CDialogWindow& main) {
      ran = AfxGetMainWnd() == &main.Dialog();
      QTest::keyClick(&main, Qt::Key_Escape);
    });
    QVERIFY(!theApp.InitInstance());
    QVERIFY(answered.Done());
    QVERIFY(ran);
    QVERIFY(AfxGetMainWnd() == nullptr);
  }
};

OLMARIS_GUI_TEST_MAIN(DialogTest)

#include "DialogTest.moc"
