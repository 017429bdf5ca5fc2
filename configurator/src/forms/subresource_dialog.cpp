/*
 * Lists a sub-resource's nested attributes as editable rows in a modal dialog and writes the edits
 * back into the caller's list on OK. The rows are built on the grid's template row from the
 * candidate names and the list's own names, then filled from the list. OK checks the orders before
 * applying the rows.
 */
#include "forms/subresource_dialog.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

#include "connector/connector_common.h"
#include "forms/entry_checks.h"
#include "ui/visual_utils.h"

namespace norvo {
namespace {

// Copies a fixed array of names into strings, for any array length.
template <std::size_t N>
std::vector<std::string> Names(const std::array<std::string_view, N>& names) {
  return std::vector<std::string>(names.begin(), names.end());
}

}  // namespace

// Matches the name exactly and case-sensitively; any other name gets no candidates.
std::vector<std::string> SubresourceCandidates(const std::string& AName) {
  if (AName == "Addresses") return Names(CustomerAddressAttributeNames);
  if (AName == "Items") return Names(InvoiceItemAttributeNames);
  if (AName == "Printable Tenders") return Names(InvoiceTenderAttributeNames);
  return {};
}

TdlgSubresource::TdlgSubresource(QWidget* AParent, const std::string& AName,
                                 const std::vector<std::string>& ACandidates, TAttributeConfigList& AList)
    : QDialog(AParent), list_(AList) {
  setObjectName("TdlgSubresource");
  setWindowTitle(QStr(AName));
  resize(520, 560);
  auto* layout = new QVBoxLayout(this);
  auto* titles = new QWidget;
  titles->setFixedHeight(20);
  (new QLabel("Attribute", titles))->move(4, 2);
  (new QLabel("Column Name", titles))->move(150, 2);
  (new QLabel("Order", titles))->move(277, 2);
  layout->addWidget(titles);
  grdAttributes = new TControlGrid;
  grdAttributes->setObjectName("grdAttributes");
  layout->addWidget(grdAttributes, 1);
  const TAttributeTemplate t = BuildAttributeTemplate(grdAttributes);
  pnlAttribute = t.pnlAttribute;
  lblAttributeName = t.lblAttributeName;
  edtAttributeAlias = t.edtAttributeAlias;
  spnAttributeOrder = t.spnAttributeOrder;
  btnSubResource = t.btnSubResource;

  // Candidates come first, then each name of the list that is not already present, in list order.
  // For example, candidates A, B and list B, C give rows A, B, C, and a name repeated in the list
  // gets a single row.
  std::vector<std::string> names = ACandidates;
  for (const auto& attribute : AList) {
    if (std::find(names.begin(), names.end(), attribute->AttributeName) == names.end())
      names.push_back(attribute->AttributeName);
  }
  for (const auto& name : names) AddAttributeRow(*grdAttributes, *this, name);
  ShowAttributeRows(*grdAttributes, AList);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  btnOK = new QPushButton("OK");
  btnOK->setObjectName("btnOK");
  btnCancel = new QPushButton("Cancel");
  btnCancel->setObjectName("btnCancel");
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons);
  connect(btnOK, &QPushButton::clicked, this, [this] {
    Guarded(this, "TdlgSubresource.OK", [this] {
      // A failed order check keeps the dialog open and leaves both the list and Changed() as they
      // were.
      if (!CheckAttributeOrders(this, *grdAttributes)) return;
      changed_ = ApplyAttributeRows(*grdAttributes, list_);
      accept();
    });
  });
  connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
}

}  // namespace norvo
