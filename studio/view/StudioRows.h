// SPDX-License-Identifier: GPL-3.0-or-later
// The rows the studio window's panels build their forms of.
#pragma once

#include <QComboBox>
#include <QFormLayout>
#include <QString>
#include <QStringList>
#include <QWidget>

// A row of `form`: a caption whose mnemonic focuses `buddy`, beside `field`
// (the buddy itself when null).
void AddCaptionedRow(QFormLayout& form, const QString& caption, QWidget* buddy, QWidget* field = nullptr);

// A list of `items` called `name`, in a row of `form` under `caption`.
QComboBox* AddListRow(QFormLayout& form, const char* name, const QString& caption, const QStringList& items);
