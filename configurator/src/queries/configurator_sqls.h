#pragma once
// The configurator's queries on the shared database session.
#include <memory>

#include "retailpro/norvo_connection.h"

namespace norvo {

inline constexpr const char* kSQLStores =
    "select st.sbs_no as sbs_no, st.store_no as store_no, st.store_code as store_code, st.store_name as store_name, "
    "sbs.sbs_name as sbs_name from store st join subsidiary sbs on sbs.sbs_no=st.sbs_no where st.active=1 order by "
    "st.sbs_no asc, st.store_no asc";

// The active stores (sbs_no, store_no, store_code, store_name, sbs_name) by subsidiary and store
// number, opened on a worker thread while the calling (window) thread keeps its window painted.
// An error of the query is raised on the calling thread.
std::unique_ptr<TNorvoDataset> OpenQueryOnStores(TNorvoConnection* AConnection);

}  // namespace norvo
