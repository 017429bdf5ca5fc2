#pragma once
// The "Feeds" page: the list of the configuration's feeds with its buttons, and below it the feed
// editor with its pages.
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QWidget>

namespace norvo {

class TConfig;
class TFeedConfig;
class TFeedAttributesPage;
class TFeedCustomSQLPage;
class TFeedEndpointPage;
class TFeedSchedulePage;
class TFeedSettingsPage;
class TFeedStoresPage;

class TFeedListPage : public QWidget {
 public:
  explicit TFeedListPage(QWidget* AParent = nullptr);

  // Rebuilds the list from the configuration; the row of AShown (the feed in the editor) is the
  // highlighted one, none when it is not in the list.
  void ShowFeeds(const TConfig& AConfig, const TFeedConfig* AShown);

  QTableWidget* grdFeeds;
  QPushButton* btnAddFeed;
  QPushButton* BitBtn1;
  QPushButton* btnCancelFeedEdits;
  QPushButton* btnSaveFeedEdits;
  QTabWidget* pcFeedConfig;
  TFeedSettingsPage* Settings;
  TFeedSchedulePage* Schedule;
  TFeedAttributesPage* Attributes;
  TFeedCustomSQLPage* CustomSQL;
  TFeedStoresPage* Stores;
  TFeedEndpointPage* Endpoint;

 protected:
  // Tab in the feed list goes on to the editor's first field.
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

 private:
  // The first field of the editor's shown page that Tab stops at; null when there is none.
  QWidget* FirstEditorField() const;
};

}  // namespace norvo
