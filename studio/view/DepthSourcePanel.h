// SPDX-License-Identifier: GPL-3.0-or-later
// The studio window's depth-source controls on Qt Widgets: where the depth
// comes from (a picture, text or a 3-D model), the text with its font and
// bevel, the model with its file, yaw and pitch (also by dragging on the
// preview), and a small picture of the depth in use. The rows go into
// the window's form; what they set lives in the window's CStudioModel.
#pragma once

#include <QObject>
#include <QPointF>
#include <functional>
#include <string>
#include <vector>

#include "studio/StudioModel.h"

class QComboBox;
class QFormLayout;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QSlider;
class QSpinBox;
class QWidget;

class CDepthSourcePanel : public QObject {
 public:
  // `samples`: the folder whose "models" folder the model list offers;
  // `changed` runs once the model holds a source the user chose, to show it and render.
  CDepthSourcePanel(CStudioModel& model, const std::string& samples, std::function<void()> changed,
                    QWidget* parent);

  // The source list: the row above the depth picture's.
  void AddKindRow(QFormLayout& form);
  // The text's and the model's rows and the depth's picture: the rows below it.
  void AddSourceRows(QFormLayout& form);
  // Drags on `widget` turn the model.
  void TurnByDragging(QWidget* widget);

  // The controls as the model's options say, only the source's own rows shown.
  void ShowOptions();
  // The small picture of the depth in use, or none.
  void ShowDepth();

  // What the Open button, a drop and the list do with a model file.
  void OpenModel(const std::string& path);
  // The file dialog for a model.
  void ChooseModel();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QComboBox* AddList(QFormLayout& form, const char* name, const QString& label, const QStringList& items);
  QSlider* AddAngle(QHBoxLayout& row, const char* name, int most, QLabel*& value);
  void AddTextRows(QFormLayout& form);
  void AddModelRows(QFormLayout& form);
  void AddModelEntry(const std::string& path);
  void OnControlChanged();
  void SetSource(const CDepthSourceSettings& source);

  CStudioModel& m_model;
  std::function<void()> m_changed;
  QWidget* m_pParent;
  std::string m_strSamples;  // the sample models' folder
  std::vector<QWidget*> m_turning;  // the widgets a drag on turns the model
  QFormLayout* m_pForm = nullptr;
  bool m_bShowing = false;

  QComboBox* m_pKind = nullptr;
  QPlainTextEdit* m_pText = nullptr;
  QComboBox* m_pFamily = nullptr;
  QComboBox* m_pStyle = nullptr;
  QSpinBox* m_pBevel = nullptr;
  QWidget* m_pModelBox = nullptr;
  QComboBox* m_pModelList = nullptr;
  QWidget* m_pViewBox = nullptr;
  QSlider* m_pYaw = nullptr;
  QSlider* m_pPitch = nullptr;
  QLabel* m_pYawValue = nullptr;
  QLabel* m_pPitchValue = nullptr;
  QLabel* m_pDepthPicture = nullptr;

  // A drag under way: where it started and the view it started from.
  bool m_bDragging = false;
  QPointF m_dragStart;
  double m_dStartYaw = 0;
  double m_dStartPitch = 0;
};
