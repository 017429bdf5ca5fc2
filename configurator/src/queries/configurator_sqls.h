#pragma once
// The configurator's queries on the shared database session.
#include <memory>
#include <string>
#include <vector>

#include "foundation/date_time.h"

#include "retailpro/norvo_connection.h"

namespace norvo {

inline constexpr const char* kSQLStores =
    "select st.sbs_no as sbs_no, st.store_no as store_no, st.store_code as store_code, st.store_name as store_name, "
    "sbs.sbs_name as sbs_name from store st join subsidiary sbs on sbs.sbs_no=st.sbs_no where st.active=1 order by "
    "st.sbs_no asc, st.store_no asc";

// The active stores (sbs_no, store_no, store_code, store_name, sbs_name) by subsidiary and store
// number, opened on a worker thread; a caller on the window's thread keeps its window painted
// meanwhile. An error of the query is raised on the calling thread.
std::unique_ptr<TNorvoDataset> OpenQueryOnStores(TNorvoConnection* AConnection);

// One row of the stores query.
struct TStoreInfo {
  std::string SbsNo, SbsName, StoreNo, StoreCode, StoreName;
};
// Every row of the stores query, read to the end.
std::vector<TStoreInfo> ReadStores(TNorvoConnection* AConnection);

// The inventory quantities of one store (item_sid, upc, local_upc, ohqty, committedqty,
// availqty). A: Retail Pro 9.3 builds; B: other schemas with invn_sbs.local_upc; C: schemas
// without it (the item's UPC stands in and the rows are ordered by columns that exist).
inline constexpr const char* kSQLInventoryA =
    "select item_sid, upc, local_upc, ohqty, (ord_committed + tord_committed) as committedqty, "
    "(ohqty-(ord_committed+tord_committed)) as availqty from( select to_char(inv.item_sid) as item_sid, inv.upc as "
    "upc, invsbs.local_upc as local_upc, invqty.qty as ohqty, nvl(( select sum(nvl(it.ord_qty, 0) - "
    "nvl(it.sent_qty, 0)) committed_qty from so_item it, so where it.so_sid = so.so_sid and so.so_type in (0, 1, 2) "
    "and nvl(cancel_date, sysdate) >= trunc(sysdate) and nvl(ord_qty, 0) <> nvl(sent_qty, 0) and BitAnd(1, "
    "so.Status) = 0 and nvl(so.active, 0) = 1 and it.item_sid = inv.item_sid and so.store_no = invqty.store_no and "
    "so.sbs_no = :sbs_no1  ),0) ord_committed, nvl(( select sum(nvl(ord_qty, 0) - nvl(sent_qty, 0)) committed_qty "
    "from tord_qty tq, tord_item it, tord t where it.to_sid = t.to_sid and tq.to_sid = it.to_sid and tq.item_pos = "
    "it.item_pos and tq.store_no <> t.store_no and nvl(ord_qty, 0) <> nvl(sent_qty, 0) and nvl(t.held, 0) = 0 and "
    "nvl(t.active, 0) = 1 and it.item_sid = inv.item_sid and t.store_no = invqty.store_no and t.sbs_no = :sbs_no2  "
    "),0) tord_committed from inventory inv join invn_sbs invsbs on invsbs.item_sid=inv.item_sid join invn_sbs_qty "
    "invqty on invqty.item_sid=inv.item_sid and invqty.sbs_no=invsbs.sbs_no where invsbs.sbs_no = :sbs_no3 and "
    "invqty.store_no = :store_no and invsbs.active=1 order by invsbs.vend_code asc, invsbs.local_upc asc )";
inline constexpr const char* kSQLInventoryB =
    "select item_sid, upc, local_upc, ohqty, committedqty, (ohqty-committedqty) as availqty from ( select "
    "to_char(inv.item_sid) as item_sid, inv.upc as upc, invsbs.local_upc as local_upc, invqty.qty as ohqty, ( "
    "select Nvl(sum(committed_qty), 0) as total_commited_qty from ( select sum(nvl(it.ord_qty, 0) - "
    "nvl(it.sent_qty, 0)) committed_qty from so_item it, so where it.so_sid = so.so_sid and so.so_type in (0, 1, 2) "
    "and nvl(cancel_date, sysdate) >= trunc(sysdate) and nvl(ord_qty, 0) <> nvl(sent_qty, 0) and BitAnd(1, "
    "so.Status) = 0 and nvl(so.active, 0) = 1 and it.item_sid = inv.item_sid and so.store_no = invqty.store_no and "
    "so.sbs_no = :sbs_no1 union all select sum(nvl(ord_qty, 0) - nvl(sent_qty, 0)) committed_qty from tord_qty tq, "
    "tord_item it, tord t where it.to_sid = t.to_sid and tq.to_sid = it.to_sid and tq.item_pos = it.item_pos and "
    "tq.store_no <> t.store_no and nvl(ord_qty, 0) <> nvl(sent_qty, 0) and nvl(t.held, 0) = 0 and nvl(t.active, 0) "
    "= 1 and it.item_sid = inv.item_sid and t.store_no = invqty.store_no and t.sbs_no = :sbs_no2 ) ) committedqty "
    "from inventory inv join invn_sbs invsbs on invsbs.item_sid=inv.item_sid join invn_sbs_qty invqty on "
    "invqty.item_sid=inv.item_sid and invqty.sbs_no=invsbs.sbs_no where invsbs.sbs_no = :sbs_no3 and "
    "invqty.store_no = :store_no and invsbs.active=1 order by invsbs.vend_code asc, invsbs.local_upc asc )";

// Which of the three texts a schema gets: the build version text and whether invn_sbs has
// local_upc.
std::string InventorySQL(const std::string& ABuildVersion, bool ALocalUPC);

// The inventory query of the store, open (owned by the caller). Whether the schema has the local
// UPC column is probed once per session. ASince is only logged.
std::unique_ptr<TNorvoDataset> OpenQueryOnInventory(TNorvoConnection* AConnection, int ASbsNo, int AStoreNo,
                                                    TDateTime ASince);

}  // namespace norvo
