#pragma once
// Small helpers the configurator's pages build their controls with: every control carries its
// component name as its object name.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include <initializer_list>

namespace norvo {

template <typename W>
W* Named(W* AWidget, const char* AName) {
  AWidget->setObjectName(AName);
  return AWidget;
}

// The widget a page puts its controls on: it fills a scroll area that fills the page, so a page
// taller or wider than the window scrolls instead of making the window larger. The page has its
// component name already; the area and the widget are named after it.
inline QWidget* ScrolledContent(QWidget* APage) {
  auto* outer = new QVBoxLayout(APage);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* area = new QScrollArea;
  area->setObjectName(APage->objectName() + "Scroll");
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  auto* content = new QWidget;
  content->setObjectName(APage->objectName() + "Content");
  area->setWidget(content);
  outer->addWidget(area);
  return content;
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
