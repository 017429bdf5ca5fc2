/*
 * Builds the feed editor's Inventories page and moves client identifiers between its store rows
 * and a feed's ClientIDs list of key=value entries. The constructor lays out fixed column titles
 * and one hidden template row, and AddStore hands that template to each new TClientIDPanel it
 * appends to the grid. ShowFeed fills each row from the entry named by the row's store key.
 * CheckEntries tests each row's text, and ApplyTo writes the trimmed texts back by adding,
 * replacing or deleting entries. Entries for stores without a row are left as they are.
 */
#include "forms/feed_stores_page.h"

#include <QVBoxLayout>

#include "connector/config_model.h"
#include "forms/entry_checks.h"
#include "forms/widget_factory.h"
#include "foundation/string_utils.h"
#include "ui/visual_utils.h"

namespace norvo {

// The title labels use the same x offsets as the template row's widgets (4, 50, 180, 226, 282,
// 440), so each heading sits over its column.
TFeedStoresPage::TFeedStoresPage(QWidget* AParent) : QWidget(AParent) {
  setObjectName("pgFeedInventories");
  auto* layout = new QVBoxLayout(this);
  auto* titles = new QWidget;
  titles->setFixedHeight(38);
  Label("Subsidiary", titles)->move(4, 0);
  Label("Num", titles)->move(4, 18);
  Label("Name", titles)->move(50, 18);
  Label("Store", titles)->move(180, 0);
  Label("Num", titles)->move(180, 18);
  Label("Code", titles)->move(226, 18);
  Label("Name", titles)->move(282, 18);
  Label("Client ID", titles)->move(440, 18);
  layout->addWidget(titles);
  grdClientIDs = Named(new TControlGrid, "grdClientIDs");
  layout->addWidget(grdClientIDs, 1);
  auto& t = clientIDTemplate;
  // The template's widgets are made inside the grid's container but stay hidden; they are only
  // passed to the rows built in AddStore.
  t.Panel8 = Named(new QFrame(grdClientIDs->Container()), "Panel8");
  t.Panel8->setGeometry(0, 0, 620, 28);
  t.lblSbsNo = Named(new QLabel("SbsNo", t.Panel8), "lblSbsNo");
  t.lblSbsNo->setGeometry(4, 5, 40, 19);
  t.lblSbsName = Named(new QLabel("SbsName", t.Panel8), "lblSbsName");
  t.lblSbsName->setGeometry(50, 5, 124, 19);
  t.lblStoreNo = Named(new QLabel("StNo", t.Panel8), "lblStoreNo");
  t.lblStoreNo->setGeometry(180, 5, 40, 19);
  t.lblStoreCode = Named(new QLabel("StCode", t.Panel8), "lblStoreCode");
  t.lblStoreCode->setGeometry(226, 5, 50, 19);
  t.lblStoreName = Named(new QLabel("StoreName", t.Panel8), "lblStoreName");
  t.lblStoreName->setGeometry(282, 5, 150, 19);
  t.edtClientID = Named(new QLineEdit("Client ID", t.Panel8), "edtClientID");
  t.edtClientID->setGeometry(440, 2, 100, 24);
  t.btnPreview = Named(new QPushButton("Preview", t.Panel8), "btnPreview");
  t.btnPreview->setGeometry(546, 1, 70, 26);
  t.Panel8->setVisible(false);
}

TClientIDPanel* TFeedStoresPage::AddStore(const std::string& ASbsNo, const std::string& ASbsName,
                                          const std::string& AStoreNo, const std::string& AStoreCode,
                                          const std::string& AStoreName) {
  auto* row = new TClientIDPanel(grdClientIDs, clientIDTemplate, ASbsNo, ASbsName, AStoreNo, AStoreCode, AStoreName);
  grdClientIDs->AddPanel(row);
  return row;
}

TClientIDPanel* TFeedStoresPage::Row(int AIndex) const {
  return static_cast<TClientIDPanel*>(grdClientIDs->GetPanel(AIndex));
}

int TFeedStoresPage::RowCount() const { return grdClientIDs->PanelCount(); }

std::map<std::string, QString> TFeedStoresPage::ShownIdentifiers() const {
  std::map<std::string, QString> shown;
  // Keyed by store key, so if two rows share a key only the later row's text is kept; the text is
  // taken untrimmed, as shown.
  for (int i = 0; i < RowCount(); ++i) shown[Row(i)->StoreKey()] = Row(i)->edtClientID->text();
  return shown;
}

std::vector<std::string> TFeedStoresPage::ClientIDs() const {
  std::vector<std::string> ids;
  for (int i = 0; i < RowCount(); ++i) {
    // Blank and whitespace-only texts are skipped, so the result can be shorter than RowCount and
    // its positions need not match rows.
    const std::string id = Trim(StdStr(Row(i)->edtClientID->text()));
    if (!id.empty()) ids.push_back(id);
  }
  return ids;
}

void TFeedStoresPage::ShowFeed(const TFeedConfig& AFeed) {
  for (int i = 0; i < RowCount(); ++i) {
    TClientIDPanel* row = Row(i);
    // A store with no entry in the feed gets an empty text, so a row never keeps the text of the
    // feed shown before.
    const int index = AFeed.ClientIDs.IndexOfName(row->StoreKey());
    row->edtClientID->setText(index >= 0 ? QStr(AFeed.ClientIDs.ValueFromIndex(index)) : QString());
  }
}

bool TFeedStoresPage::CheckEntries(QWidget* AWindow) {
  // Returns at the first row whose text fails the check, so later rows are not checked.
  for (int i = 0; i < RowCount(); ++i)
    if (!CheckStorableEntry(AWindow, Row(i)->edtClientID, Row(i)->edtClientID->text())) return false;
  return true;
}

void TFeedStoresPage::ApplyTo(TFeedConfig& f) const {
  for (int i = 0; i < RowCount(); ++i) {
    TClientIDPanel* row = Row(i);
    // The trimmed text goes back into the edit, so the row shows exactly what the feed now holds.
    const std::string id = Trim(StdStr(row->edtClientID->text()));
    row->edtClientID->setText(QStr(id));
    const std::string key = row->StoreKey();
    const int index = f.ClientIDs.IndexOfName(key);
    // Example with key K: an existing entry and a blank text deletes the entry; an existing entry
    // and text 42 becomes K=42 in its place; no entry and a blank text adds nothing; no entry and
    // text 42 appends K=42.
    if (index >= 0 && id.empty())
      f.ClientIDs.Delete(index);
    else if (index >= 0)
      f.ClientIDs[index] = key + "=" + id;
    else if (!id.empty())
      f.ClientIDs.Add(key + "=" + id);
  }
}

}  // namespace norvo
