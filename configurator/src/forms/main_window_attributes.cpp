// The main window's attribute rows: the rows of every dataset's grid, the values of the shown
// feed in them, and the sub-resource dialogs.
#include "forms/feed_attributes_page.h"
#include "forms/main_window.h"
#include "forms/subresource_dialog.h"
#include "foundation/string_utils.h"
#include "connector/connector_common.h"

namespace norvo {

// The grid follows the dataset box's index, so it switches when cbDataset does;
// LoadAttributeValues allows for a null result.
TControlGrid* TfrmNorvoConfig::CurrentAttributeGrid() const { return attributesPage_->Grid(cbDataset->currentIndex()); }

void TfrmNorvoConfig::AddAttributePanels(TControlGrid* AGrid, const std::string_view* ANames, std::size_t ACount) {
  for (std::size_t i = 0; i < ACount; ++i) AddEditableAttributeRow(AGrid, std::string(ANames[i]));
}

TFeedAttributePanel* TfrmNorvoConfig::AddEditableAttributeRow(TControlGrid* AGrid, const std::string& AName) {
  TFeedAttributePanel* row = AddAttributeRow(*AGrid, *this, AName);
  // Edits mark the window changed only outside loading_, because valueChanged also fires when the
  // spin box is filled in code, while textEdited fires only for the user's typing.
  auto mark = [this] {
    if (!loading_) SetModified();
  };
  connect(row->edit, &QLineEdit::textEdited, this, mark);
  connect(row->spin, &QSpinBox::valueChanged, this, mark);
  return row;
}

void TfrmNorvoConfig::AddSubresourceButton(TControlGrid* AGrid, const std::string& AName) {
  // The name tables hold the plain attributes only: a sub-resource gets its row here.
  TFeedAttributePanel* row = FindAttributePanel(AGrid, AName);
  // A name already among the grid's plain rows keeps its row and only gains the button, so no
  // second row with that name appears.
  if (!row) row = AddEditableAttributeRow(AGrid, AName);
  row->btn = new QPushButton(btnSubResource->text(), row);
  row->btn->setObjectName("btnSubResource");
  row->btn->setGeometry(btnSubResource->geometry());
  row->btn->show();
  connect(row->btn, &QPushButton::clicked, this,
          [this, AName] { Guarded(this, "SubresourceClick", [this, AName] { SubresourceClick(AName); }); });
}

void TfrmNorvoConfig::LoadAttributeGrids() {
  // Each grid's plain rows go in before its sub-resource buttons, so a name in both gets one row;
  // only five grids are filled here.
  AddAttributePanels(grdCustomerAttributes, CustomerAttributeNames.data(), CustomerAttributeNames.size());
  AddSubresourceButton(grdCustomerAttributes, "Addresses");
  AddAttributePanels(grdInventoryAttributes, InventoryAttributeNames.data(), InventoryAttributeNames.size());
  AddAttributePanels(grdInvoiceAttributes, InvoiceAttributeNames.data(), InvoiceAttributeNames.size());
  AddSubresourceButton(grdInvoiceAttributes, "Items");
  AddSubresourceButton(grdInvoiceAttributes, "Printable Tenders");
  AddAttributePanels(grdInvoiceItemAttributes, InvoiceItemAttributeNames.data(), InvoiceItemAttributeNames.size());
  AddAttributePanels(grdInvoiceTenderAttributes, InvoiceTenderAttributeNames.data(), InvoiceTenderAttributeNames.size());
}

TFeedAttributePanel* TfrmNorvoConfig::FindAttributePanel(TControlGrid* AGrid, const std::string& AName) const {
  for (int i = 0; i < AGrid->PanelCount(); ++i) {
    auto* row = static_cast<TFeedAttributePanel*>(AGrid->GetPanel(i));
    // Labels are compared exactly, unlike SubresourceClick's case-insensitive SameText; no match
    // gives null.
    if (StdStr(row->lbl->text()) == AName) return row;
  }
  return nullptr;
}

void TfrmNorvoConfig::LoadAttributeValues() {
  TControlGrid* grid = CurrentAttributeGrid();
  // Nothing is shown without a grid for the dataset or without a shown feed.
  if (!grid || !CurrentFeed) return;
  ShowAttributeRows(*grid, CurrentFeed->Attributes);
}

void TfrmNorvoConfig::SubresourceClick(const std::string& AName) {
  if (!CurrentFeed) return;
  // The list is looked up now, in the feed shown now.
  TAttributeConfig* attribute = nullptr;
  for (auto& a : CurrentFeed->Attributes) {
    // The match ignores case, and the first match wins.
    if (SameText(a->AttributeName, AName)) {
      attribute = a.get();
      break;
    }
  }
  // Without an entry in the feed's list there is nothing to hold sub-attributes, so the user is
  // told how to create one.
  if (!attribute) {
    ShowMessage(this, "Give \"" + QStr(AName) + "\" an order and save the feed changes before editing its "
                      "sub-attributes.");
    return;
  }
  // The list is created on demand so the dialog edits it in place.
  if (!attribute->SubresourceAttributes) attribute->SubresourceAttributes = std::make_unique<TAttributeConfigList>();
  TdlgSubresource dialog(this, AName, SubresourceCandidates(AName), *attribute->SubresourceAttributes);
  // Only an accepted dialog that reports a change sets ConfigModified, directly rather than
  // through SetModified.
  if (dialog.exec() == QDialog::Accepted && dialog.Changed()) ConfigModified = true;
}

}  // namespace norvo
