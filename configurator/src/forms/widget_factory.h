#pragma once
// Small helpers the configurator's pages build their controls with: every control carries its
// component name as its object name.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <initializer_list>

namespace norvo {

template <typename W>
W* Named(W* AWidget, const char* AName) {
  AWidget->setObjectName(AName);
  return AWidget;
}

inline QLabel* Label(const char* AText, QWidget* AParent = nullptr) { return new QLabel(AText, AParent); }

inline QCheckBox* Check(const char* AName, const char* AText, const char* AHint = nullptr) {
  auto* box = Named(new QCheckBox(AText), AName);
  if (AHint) box->setToolTip(AHint);
  return box;
}

inline QLineEdit* Edit(const char* AName, const char* AHint = nullptr) {
  auto* edit = Named(new QLineEdit, AName);
  if (AHint) edit->setToolTip(AHint);
  return edit;
}

inline QComboBox* Combo(const char* AName, std::initializer_list<const char*> AItems, const char* AHint = nullptr) {
  auto* box = Named(new QComboBox, AName);
  for (const char* item : AItems) box->addItem(item);
  if (AHint) box->setToolTip(AHint);
  return box;
}

}  // namespace norvo
