// SPDX-License-Identifier: GPL-3.0-or-later
// The file-open dialog: always the toolkit's own widget dialog, which never
// hands the choice to a desktop process. It offers no "open as read-only":
// the program only reads the files it opens.
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScreen>
#include <QTreeView>

#include "framework/ui/AfxQt.h"

namespace {

// "BMP|*.bmp||" becomes "BMP (*.bmp)"; several patterns are separated by ';'.
QStringList NameFilters(const std::string& filter) {
  const QStringList parts = AfxToQString(filter).split(u'|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size() && !parts[i].isEmpty(); i += 2)
    filters << QStringLiteral("%1 (%2)").arg(parts[i], parts[i + 1].split(u';').join(u' '));
  return filters;
}

bool HasWildcards(const QString& name) { return name.contains(u'*') || name.contains(u'?'); }

// A pattern typed as the name filters the view instead of being taken as a
// file, as on the original platform.
class CFileOpenDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;

  void accept() override {
    QLineEdit* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    const QFileInfo typed(name != nullptr ? name->text() : QString());
    if (!HasWildcards(typed.fileName())) {
      QFileDialog::accept();
      return;
    }
    if (typed.path() != QStringLiteral(".")) setDirectory(directory().absoluteFilePath(typed.path()));
    QStringList filters = nameFilters();
    filters.removeAll(typed.fileName());
    filters.prepend(typed.fileName());
    setNameFilters(filters);
    selectNameFilter(typed.fileName());
    name->clear();
  }
};

// The size the dialog opens at: room for the name, size, type and date
// columns side by side, within the screen's work area.
constexpr int kOpenWidth = 860;
constexpr int kOpenHeight = 520;

// Opens the dialog large enough for its detail columns, and sizes the size,
// type and date columns to their contents whenever a folder has been read,
// so that none of them is cut short; the name column takes the rest.
void FitDetailColumns(QFileDialog& dialog, const QWidget* owner) {
  const QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
  const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, kOpenWidth, kOpenHeight);
  dialog.resize(std::min(kOpenWidth, area.width() * 9 / 10), std::min(kOpenHeight, area.height() * 9 / 10));

  auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  auto* model = dialog.findChild<QFileSystemModel*>();
  if (tree == nullptr || model == nullptr) return;
  QObject::connect(model, &QFileSystemModel::directoryLoaded, tree, [tree] {
    int others = 0;
    for (int column = 0; column < tree->header()->count(); ++column) {
      tree->resizeColumnToContents(column);
      if (column > 0) others += tree->header()->sectionSize(column);
    }
    tree->setColumnWidth(0, std::max(tree->header()->sectionSize(0), tree->viewport()->width() - others));
  });
}

}  // namespace

CFileDialog::CFileDialog(bool bOpenFileDialog, std::string defExt, std::string fileName, std::uint32_t dwFlags,
                         std::string filter, CWnd* pParentWnd)
    : m_bOpenFileDialog(bOpenFileDialog),
      m_strDefExt(std::move(defExt)),
      m_strFileName(std::move(fileName)),
      m_dwFlags(dwFlags),
      m_strFilter(std::move(filter)),
      m_pParentWnd(pParentWnd) {}

std::intptr_t CFileDialog::DoModal() {
  const CWnd* owner = m_pParentWnd != nullptr ? m_pParentWnd : AfxGetMainWnd();
  QWidget* ownerWidget = owner != nullptr ? AfxWidgetFromHandle(owner->GetSafeHwnd()) : nullptr;

  CFileOpenDialog dialog(ownerWidget, m_bOpenFileDialog ? QStringLiteral("Open") : QStringLiteral("Save As"));
  dialog.setObjectName(QStringLiteral("AfxFileDialog"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(m_bOpenFileDialog ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  // The chosen file need not exist.
  dialog.setFileMode(QFileDialog::AnyFile);
  if (!m_bOpenFileDialog && (m_dwFlags & OFN_OVERWRITEPROMPT) == 0)
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
  const QStringList filters = NameFilters(m_strFilter);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  dialog.setDefaultSuffix(AfxToQString(m_strDefExt));

  // The initial name gives the folder; a pattern in it is what the filter shows already.
  const QFileInfo initial(AfxToQString(m_strFileName));
  if (!m_strFileName.empty()) {
    dialog.setDirectory(initial.path());
    if (!HasWildcards(initial.fileName())) dialog.selectFile(initial.fileName());
  }

  FitDetailColumns(dialog, ownerWidget);
  dialog.setWindowModality(ownerWidget != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return IDCANCEL;

  const QString path = dialog.selectedFiles().constFirst();
  m_strPathName = QFile::encodeName(path).toStdString();
  QDir::setCurrent(QFileInfo(path).absolutePath());
  return IDOK;
}
