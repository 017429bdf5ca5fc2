#pragma once
// What selects the rows a feed exports: its dataset, its filter, its Custom SQL statement and its
// store entries with their client identifiers. An edit that changes none of these leaves the rows
// of the feed's next run as they were (an edit of a notification switch, an endpoint, the format
// or the attributes changes how the rows go out, not which rows).
#include <string>

#include "connector/config_model.h"

namespace norvo {

// The settings that select the feed's rows, as one text: two feeds select the same rows exactly
// when their texts are equal.
std::string RowSelectionText(const TFeedConfig& AFeed);

// The two feeds select the same rows (RowSelectionText equal).
bool SameRowSelection(const TFeedConfig& A, const TFeedConfig& B);

}  // namespace norvo
