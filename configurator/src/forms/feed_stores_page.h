#pragma once
// The feed editor's "Inventories" page: one row per store of the point-of-sale database with the
// client identifier the feed uses for it, and a preview of the store's inventory.
#include <QWidget>

#include <map>
#include <string>
#include <vector>

#include "grid/client_id_panel.h"
#include "grid/control_grid.h"

namespace norvo {

class TFeedConfig;

class TFeedStoresPage : public QWidget {
 public:
  explicit TFeedStoresPage(QWidget* AParent = nullptr);

  // Adds a store row after the last one.
  TClientIDPanel* AddStore(const std::string& ASbsNo, const std::string& ASbsName, const std::string& AStoreNo,
                           const std::string& AStoreCode, const std::string& AStoreName);
  TClientIDPanel* Row(int AIndex) const;
  int RowCount() const;
  // The identifier text of every row, by store key.
  std::map<std::string, QString> ShownIdentifiers() const;
  // The trimmed, non-empty identifiers in row order.
  std::vector<std::string> ClientIDs() const;

  void ShowFeed(const TFeedConfig& AFeed);
  bool CheckEntries(QWidget* AWindow);
  // The stores that have a row take the row's text; other entries of the feed stay.
  void ApplyTo(TFeedConfig& AFeed) const;

  TControlGrid* grdClientIDs;
  TClientIDTemplate clientIDTemplate;
};

}  // namespace norvo
