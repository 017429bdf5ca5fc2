#pragma once
// The feed editor's "Attributes" page: one attribute grid per dataset, and the hidden template
// row the attribute rows copy.
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QWidget>

#include <array>

#include "grid/control_grid.h"

namespace norvo {

class TFeedAttributesPage : public QWidget {
 public:
  explicit TFeedAttributesPage(QWidget* AParent = nullptr);

  void HideAttributeTabs();
  // Shows and selects the tab of the dataset index.
  void ShowDatasetTab(int AIndex);
  // The grid of a dataset index; nullptr for "Custom SQL" or no dataset.
  TControlGrid* Grid(int AIndex) const;

  QTabWidget* pcAttributes;
  // In the order of the dataset choices.
  std::array<TControlGrid*, 8> Grids{};
  QFrame* pnlAttribute;
  QLabel* lblAttributeName;
  QLineEdit* edtAttributeAlias;
  QSpinBox* spnAttributeOrder;
  QPushButton* btnSubResource;
};

}  // namespace norvo
