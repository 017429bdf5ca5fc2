/*
 * Shows one store's inventory, read-only, in a modal grid. Execute opens the inventory query in a
 * background step behind a wait box. It then either reports an empty store, or wraps the open
 * query in a TInventoryModel, sizes the window to the columns and runs the window modally. The
 * shared session stays held on the window's thread from the query's opening until the model is
 * deleted after the window closes. Escape closes the window on key release, and only when no
 * Shift, Ctrl or Alt is down.
 */
#include "forms/preview_window.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollBar>

#include <algorithm>
#include <QVBoxLayout>

#include "ui/background_step.h"
#include "ui/visual_utils.h"
#include "foundation/log_routines.h"
#include "queries/configurator_sqls.h"
#include "retailpro/connector_sqls.h"

namespace norvo {

TfrmPreview::TfrmPreview(QWidget* AOwner) : QDialog(AOwner) {
  setObjectName("TfrmPreview");
  resize(588, 327);
  DBGrid1 = new QTableView(this);
  DBGrid1->setObjectName("DBGrid1");
  DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGrid1->verticalHeader()->setDefaultSectionSize(DBGrid1->fontMetrics().height() + 6);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(DBGrid1);
}

TfrmPreview::~TfrmPreview() = default;

bool TfrmPreview::Execute(int ASbsNo, int AStoreNo) {
  const std::string area = "TfrmPreview.Execute";
  LogMsg(9, "BEGIN", LogTagEnter, area);
  try {
    std::unique_ptr<TNorvoDataset> query;
    // Set on the worker thread once it holds the session, so the cancel path below knows whether a
    // hold was taken.
    bool held = false;
    const bool finished = RunInBackground(
        parentWidget(),
        "Loading preview, please wait...\nSubsidiary " + QString::number(ASbsNo) + ", store " +
            QString::number(AStoreNo),
        [&](TBackgroundProgress&) {
          TNorvoConnection* session = GetSession();
          held = true;
          try {
            query = OpenQueryOnInventory(session, ASbsNo, AStoreNo, 0);
          } catch (...) {
            // A failed open gives the worker's hold back before the error reaches RunInBackground.
            ReleaseSession();
            held = false;
            throw;
          }
          // The rows are read on the window's thread while the preview shows, so that thread takes
          // its own hold of the session and this one gives its hold back (holds are per thread).
          QMetaObject::invokeMethod(qApp, [] { GetSession(); }, Qt::BlockingQueuedConnection);
          ReleaseSession();
        });
    if (!finished) {
      query.reset();
      if (held) ReleaseSession();
      LogMsg(9, "Cancelled", LogTagExit, area);
      return false;
    }
    setWindowTitle("Subsidiary " + QString::number(ASbsNo) + "   Store " + QString::number(AStoreNo));
    // An empty result gives the session back at once, and the call still ends with true.
    if (query->Eof()) {
      query.reset();
      ReleaseSession();
      ShowMessage(parentWidget(), "No inventory found for that store");
    } else {
      // The query stays open on the session while the rows are shown: the session is released
      // after the window closes.
      try {
        // The model takes ownership of the query, so the query stays open exactly as long as the
        // model exists.
        DataSource1 = new TInventoryModel(std::move(query), BatchSize, this);
        DBGrid1->setModel(DataSource1);
        DBGrid1->resizeColumnsToContents();
        // Wide enough for every column when the screen allows it.
        int width = DBGrid1->verticalHeader()->sizeHint().width() + DBGrid1->verticalScrollBar()->sizeHint().width() +
                    2 * DBGrid1->frameWidth() + 8 + 4;
        for (int c = 0; c < DataSource1->columnCount(); ++c) width += DBGrid1->columnWidth(c);
        const QScreen* screen = parentWidget() ? parentWidget()->screen() : this->screen();
        if (screen) width = std::min(width, screen->availableGeometry().width() - 40);
        // Example: a 30-pixel row header, a 17-pixel scroll bar and a 1-pixel frame give
        // 30+17+2+12 = 61; columns summing 700 make 761, under a 1920-pixel screen's cap of 1880
        // and above the 588 minimum.
        resize(std::max(width, 588), height());
        if (parentWidget()) move(parentWidget()->geometry().center() - rect().center());
        exec();
        // The view lets go of the model before the model is deleted, so the view never points at a
        // freed model.
        DBGrid1->setModel(nullptr);
        delete DataSource1;
        DataSource1 = nullptr;
      } catch (...) {
        DBGrid1->setModel(nullptr);
        delete DataSource1;
        DataSource1 = nullptr;
        ReleaseSession();
        throw;
      }
      // Released only after the model, and the query it owns, are gone.
      ReleaseSession();
    }
  } catch (const std::exception& e) {
    LogExc(e, area, "");
    throw;
  }
  LogMsg(9, "END", LogTagExit, area);
  return true;
}

void TfrmPreview::keyPressEvent(QKeyEvent* AEvent) {
  // Escape is handled when the key comes up (FormKeyUp), and only without modifiers.
  if (AEvent->key() == Qt::Key_Escape) {
    // Swallowing the press keeps QDialog from closing on it, so closing waits for the release.
    AEvent->accept();
    return;
  }
  QDialog::keyPressEvent(AEvent);
}

void TfrmPreview::keyReleaseEvent(QKeyEvent* AEvent) {
  FormKeyUp(AEvent);
  if (!AEvent->isAccepted()) QDialog::keyReleaseEvent(AEvent);
}

void TfrmPreview::FormKeyUp(QKeyEvent* AEvent) {
  // Keypad and meta flags are masked out; Ctrl+Escape, by contrast, is ignored here and passed on
  // to QDialog.
  const Qt::KeyboardModifiers mods = AEvent->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
  if (AEvent->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
    AEvent->accept();
    reject();
  } else {
    AEvent->ignore();
  }
}

}  // namespace norvo
