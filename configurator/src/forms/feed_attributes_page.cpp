/*
 * Builds a tab widget with one attribute grid per dataset, each under a strip of column titles,
 * and copies into its own fields the widgets of a hidden template row built on the first grid.
 * HideAttributeTabs hides every tab, and ShowDatasetTab then reveals and selects one. Grid maps a
 * dataset index to its grid, so any index outside 0 to 7, such as 8, gets no tab and a null grid.
 */
#include "forms/feed_attributes_page.h"

#include <QVBoxLayout>

#include "forms/widget_factory.h"
#include "grid/feed_attribute_panel.h"

namespace norvo {

TFeedAttributesPage::TFeedAttributesPage(QWidget* AParent) : QWidget(AParent) {
  setObjectName("pgAttributes");
  auto* layout = new QVBoxLayout(this);
  pcAttributes = Named(new QTabWidget, "pcAttributes");
  // The three name lists run in parallel with Grids: entry i of each belongs to the same tab, so
  // each list needs exactly as many entries as Grids holds.
  const char* tabs[] = {"Customer", "Inventory", "Invoice", "SO", "PO", "TO", "Invoice Items", "Invoice Tenders"};
  const char* pages[] = {"pgCustomerAttributes", "pgInventoryAttributes",     "pgInvoiceAttributes",
                         "pgSOAttributes",       "pgPOAttributes",            "pgTOAttributes",
                         "pgInvoiceItemAttributes", "pgInvoiceTenderAttributes"};
  const char* grids[] = {"grdCustomerAttributes",      "grdInventoryAttributes",   "grdInvoiceAttributes",
                         "grdSalesOrderAttributes",    "grdPurchaseOrderAttributes", "grdTransferOrderAttributes",
                         "grdInvoiceItemAttributes",   "grdInvoiceTenderAttributes"};
  for (std::size_t i = 0; i < Grids.size(); ++i) {
    auto* tab = Named(new QWidget, pages[i]);
    auto* tabLayout = new QVBoxLayout(tab);
    auto* titles = new QWidget;
    titles->setFixedHeight(20);
    // The titles are placed at fixed x offsets (4, 150, 277) in a 20-pixel strip rather than by a
    // layout.
    Label("Attribute", titles)->move(4, 2);
    Label("Column Name", titles)->move(150, 2);
    Label("Order", titles)->move(277, 2);
    tabLayout->addWidget(titles);
    Grids[i] = Named(new TControlGrid, grids[i]);
    tabLayout->addWidget(Grids[i], 1);
    pcAttributes->addTab(tab, tabs[i]);
  }
  // The hidden template row every attribute row copies.
  const TAttributeTemplate t = BuildAttributeTemplate(Grids[0]);
  pnlAttribute = t.pnlAttribute;
  lblAttributeName = t.lblAttributeName;
  edtAttributeAlias = t.edtAttributeAlias;
  spnAttributeOrder = t.spnAttributeOrder;
  btnSubResource = t.btnSubResource;
  layout->addWidget(pcAttributes);
}

void TFeedAttributesPage::HideAttributeTabs() {
  // Tabs are only hidden, never removed, so the indexes that ShowDatasetTab and Grid take stay
  // fixed.
  for (int i = 0; i < pcAttributes->count(); ++i) pcAttributes->setTabVisible(i, false);
}

void TFeedAttributesPage::ShowDatasetTab(int AIndex) {
  // An index outside 0..count-1, such as -1 for no dataset, changes nothing, and the hidden tabs
  // stay hidden.
  if (AIndex >= 0 && AIndex < pcAttributes->count()) {
    pcAttributes->setTabVisible(AIndex, true);
    pcAttributes->setCurrentIndex(AIndex);
  }
}

TControlGrid* TFeedAttributesPage::Grid(int AIndex) const {
  return AIndex >= 0 && AIndex < static_cast<int>(Grids.size()) ? Grids[static_cast<std::size_t>(AIndex)] : nullptr;
}

}  // namespace norvo
