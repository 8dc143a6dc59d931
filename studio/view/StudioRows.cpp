// SPDX-License-Identifier: GPL-3.0-or-later
// The studio window's form rows: a caption and its control.
#include "studio/view/StudioRows.h"

#include <QLabel>

// Builds a caption and its control as children of the form's own widget, so the form must already
// be laid on one; AddListRow passes its new list through here as buddy and field alike.
void AddCaptionedRow(QFormLayout& form, const QString& caption, QWidget* buddy, QWidget* field) {
  auto* label = new QLabel(caption, form.parentWidget());
  label->setBuddy(buddy);
  form.addRow(label, field != nullptr ? field : buddy);
}

QComboBox* AddListRow(QFormLayout& form, const char* name, const QString& caption, const QStringList& items) {
  auto* list = new QComboBox(form.parentWidget());
  list->setObjectName(QString::fromLatin1(name));
  list->addItems(items);
  AddCaptionedRow(form, caption, list);
  return list;
}
