#pragma once
// An attribute row: the attribute's name, its column alias and its order (0: not exported), and
// on rows whose attribute holds nested attributes a "Subresource" button. A row copies the
// position and size of each control from a hidden template row of the window that owns its grid.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <string>
#include <vector>

#include "grid/control_grid.h"

namespace norvo {

class IAttributePanelTemplate {
 public:
  virtual ~IAttributePanelTemplate() = default;
  virtual QLabel* GetNameLabel() = 0;
  virtual QLineEdit* GetAliasEdit() = 0;
  virtual QSpinBox* GetOrderSpin() = 0;
  virtual QPushButton* GetSubresourceButton() = 0;
  virtual QFrame* GetTemplatePanel() = 0;
};

class TFeedAttributePanel : public TControlPanel {
 public:
  TFeedAttributePanel(TControlGrid* AOwner, IAttributePanelTemplate& ATemplate);

  QLabel* lbl;
  QLineEdit* edit;
  QSpinBox* spin;
  QPushButton* btn = nullptr;
  // Whether the user edited alias or order since the row was last filled.
  bool Touched = false;
  // Whether the user typed into the alias since the row was last filled.
  bool AliasTyped = false;
};

// The order spin edits have no bound: the file keeps any whole number, and showing one changes
// nothing of it.
void SetOrderRange(QSpinBox* ASpin);

// The hidden template row of an attribute grid: name label, alias edit, order spin edit and the
// "Subresource" button, as the rows copy them.
struct TAttributeTemplate {
  QFrame* pnlAttribute;
  QLabel* lblAttributeName;
  QLineEdit* edtAttributeAlias;
  QSpinBox* spnAttributeOrder;
  QPushButton* btnSubResource;
};
TAttributeTemplate BuildAttributeTemplate(TControlGrid* AGrid);

}  // namespace norvo

namespace norvo {

class TAttributeConfigList;

// Carries the rows the user edited into the list: alias and order of the attribute of the row's
// name (added when missing); an order of 0 takes the attribute out. Attributes without a row and
// the sub-attribute lists stay as they are. True when anything was carried. AKeepEdited: the rows
// still count as edited afterwards (the list is a copy for a check).
bool ApplyAttributeRows(TControlGrid& AGrid, TAttributeConfigList& AList, bool AKeepEdited = false);
// The alias edits of the rows the user edited.
std::vector<QLineEdit*> TouchedAliasEdits(TControlGrid& AGrid);
// The first row whose alias the user typed while its order is 0: such a row is not exported, so
// ApplyAttributeRows would drop the alias; nullptr when there is none.
TFeedAttributePanel* AliasWithoutOrderRow(TControlGrid& AGrid);
// Fills the rows from the list: every row empty first, then alias and order of each attribute
// that has a row.
void ShowAttributeRows(TControlGrid& AGrid, const TAttributeConfigList& AList);
// Adds a row for the name.
TFeedAttributePanel* AddAttributeRow(TControlGrid& AGrid, IAttributePanelTemplate& ATemplate, const std::string& AName);

}  // namespace norvo
