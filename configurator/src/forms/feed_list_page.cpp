/*
 * Builds the feed list with its Add, Delete, Discard and Save buttons, and below it a tab widget
 * holding the six feed editor pages, hidden until a caller shows it. The list is read-only and
 * selects one whole row at a time. ShowFeeds refills it from a configuration and highlights the
 * feed being edited, matched by address. An event filter on the list sends a plain Tab press to
 * the first focusable field of the editor's current page while the editor is visible; that field
 * is found by walking the focus chain.
 */
#include "forms/feed_list_page.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "connector/config_model.h"
#include "forms/feed_attributes_page.h"
#include "forms/feed_custom_sql_page.h"
#include "forms/feed_endpoint_page.h"
#include "forms/feed_schedule_page.h"
#include "forms/feed_settings_page.h"
#include "forms/feed_stores_page.h"
#include "forms/widget_factory.h"
#include "ui/visual_utils.h"

namespace norvo {

TFeedListPage::TFeedListPage(QWidget* AParent) : QWidget(AParent) {
  setObjectName("Feeds");
  auto* layout = new QVBoxLayout(this);
  grdFeeds = Named(new QTableWidget(0, 2), "grdFeeds");
  grdFeeds->setHorizontalHeaderLabels({"Description", "Enabled"});
  grdFeeds->setSelectionBehavior(QAbstractItemView::SelectRows);
  grdFeeds->setSelectionMode(QAbstractItemView::SingleSelection);
  grdFeeds->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tab leaves the list (the keys that move in it are the arrows).
  grdFeeds->setTabKeyNavigation(false);
  grdFeeds->installEventFilter(this);
  grdFeeds->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  grdFeeds->verticalHeader()->setVisible(false);
  grdFeeds->verticalHeader()->setDefaultSectionSize(grdFeeds->fontMetrics().height() + 6);
  // At least eight rows show; the list grows with the window beside the editor.
  grdFeeds->setMinimumHeight(grdFeeds->horizontalHeader()->sizeHint().height() +
                             8 * grdFeeds->verticalHeader()->defaultSectionSize() + 2 * grdFeeds->frameWidth() + 2);
  layout->addWidget(grdFeeds, 1);
  auto* buttons = new QHBoxLayout;
  btnAddFeed = Named(new QPushButton("Add"), "btnAddFeed");
  BitBtn1 = Named(new QPushButton("Delete"), "BitBtn1");
  btnCancelFeedEdits = Named(new QPushButton("Discard Feed Changes"), "btnCancelFeedEdits");
  btnSaveFeedEdits = Named(new QPushButton("Save Feed Changes"), "btnSaveFeedEdits");
  buttons->addWidget(btnAddFeed);
  buttons->addWidget(BitBtn1);
  buttons->addStretch(1);
  buttons->addWidget(btnCancelFeedEdits);
  buttons->addWidget(btnSaveFeedEdits);
  layout->addLayout(buttons);
  pcFeedConfig = Named(new QTabWidget, "pcFeedConfig");
  Settings = new TFeedSettingsPage;
  Schedule = new TFeedSchedulePage;
  Attributes = new TFeedAttributesPage;
  CustomSQL = new TFeedCustomSQLPage;
  Stores = new TFeedStoresPage;
  Endpoint = new TFeedEndpointPage;
  pcFeedConfig->addTab(Settings, "Settings");
  pcFeedConfig->addTab(Schedule, "Schedule");
  pcFeedConfig->addTab(Attributes, "Attributes");
  pcFeedConfig->addTab(CustomSQL, "Custom");
  pcFeedConfig->addTab(Stores, "Inventories");
  pcFeedConfig->addTab(Endpoint, "Endpoint");
  pcFeedConfig->setVisible(false);
  // The stretch factors 1 and 3 give the editor three times the list's share of any spare height.
  layout->addWidget(pcFeedConfig, 3);
}

bool TFeedListPage::eventFilter(QObject* AWatched, QEvent* AEvent) {
  if (AWatched == grdFeeds && AEvent->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(AEvent);
    const bool plainTab =
        key->key() == Qt::Key_Tab && !(key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
    if (plainTab && pcFeedConfig->isVisible()) {
      if (QWidget* field = FirstEditorField()) {
        field->setFocus(Qt::TabFocusReason);
        // Returning true swallows the key press, so the list does not move focus as well. When no
        // field is found, the Tab falls through to the default handling.
        return true;
      }
    }
  }
  return QWidget::eventFilter(AWatched, AEvent);
}

QWidget* TFeedListPage::FirstEditorField() const {
  QWidget* page = pcFeedConfig->currentWidget();
  if (!page) return nullptr;
  // The walk starts after the page and stops when it wraps back to the page or the chain ends, so
  // a page with no fields returns null instead of looping.
  for (QWidget* w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
    // The scroll areas that hold a page's fields are no fields.
    if (page->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
        !w->focusProxy() && !qobject_cast<QScrollArea*>(w))
      return w;
  }
  return nullptr;
}

void TFeedListPage::ShowFeeds(const TConfig& AConfig, const TFeedConfig* AShown) {
  // setRowCount drops rows beyond the feed count, and the setItem calls below replace the items of
  // the rows that remain.
  grdFeeds->setRowCount(AConfig.Feeds.Count());
  int shown = -1;
  for (int i = 0; i < AConfig.Feeds.Count(); ++i) {
    const TFeedConfig& feed = AConfig.Feeds[i];
    grdFeeds->setItem(i, 0, new QTableWidgetItem(QStr(feed.Description)));
    grdFeeds->setItem(i, 1, new QTableWidgetItem(feed.Enabled ? "Y" : "N"));
    // The match is by address, so AShown must point into AConfig.Feeds itself; a copy of a feed
    // matches no row.
    if (&feed == AShown) shown = i;
  }
  // The highlighted row is the feed in the editor, or none (a new feed not saved yet).
  if (shown >= 0) {
    grdFeeds->selectRow(shown);
  } else {
    grdFeeds->clearSelection();
    // Resetting the current cell as well keeps the keyboard cursor off every row, not just the
    // highlight.
    grdFeeds->setCurrentCell(-1, -1);
  }
}

}  // namespace norvo
