#pragma once
// The sub-resource dialog: the nested attributes of one attribute (a customer's addresses, an
// invoice's items or tenders) as attribute rows, edited the way the feed's own rows are.
#include <QDialog>

#include <string>
#include <vector>

#include "connector/config_model.h"
#include "grid/feed_attribute_panel.h"

namespace norvo {

// The names offered for the nested attributes of a sub-resource ("Addresses", "Items",
// "Printable Tenders"); empty for another name.
std::vector<std::string> SubresourceCandidates(const std::string& AName);

class TdlgSubresource : public QDialog, public IAttributePanelTemplate {
 public:
  // Shows the list's attributes on the candidate rows (and rows for names of the list that are
  // not candidates); "OK" carries the edited rows back into the list.
  TdlgSubresource(QWidget* AParent, const std::string& AName, const std::vector<std::string>& ACandidates,
                  TAttributeConfigList& AList);

  QLabel* GetNameLabel() override { return lblAttributeName; }
  QLineEdit* GetAliasEdit() override { return edtAttributeAlias; }
  QSpinBox* GetOrderSpin() override { return spnAttributeOrder; }
  QPushButton* GetSubresourceButton() override { return btnSubResource; }
  QFrame* GetTemplatePanel() override { return pnlAttribute; }

  // Whether "OK" changed the list.
  bool Changed() const { return changed_; }

  TControlGrid* grdAttributes;
  QFrame* pnlAttribute;
  QLabel* lblAttributeName;
  QLineEdit* edtAttributeAlias;
  QSpinBox* spnAttributeOrder;
  QPushButton* btnSubResource;
  QPushButton* btnOK;
  QPushButton* btnCancel;

 private:
  TAttributeConfigList& list_;
  bool changed_ = false;
};

}  // namespace norvo
