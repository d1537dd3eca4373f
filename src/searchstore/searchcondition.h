#pragma once
#include "searchstore/storeview.h"
#include <cstdint>
#include <string>
#include <vector>

namespace modTools {

// The condition on table b of a search through the engine, shared by the window's search and
// the command line's: " where  (t like ?)  and  (s like ?)  and  (a like ?)  and  (d > since) " with the
// fields whose pattern is not empty (used), in that order; empty when there is none. bound gets
// the fields (StoreView::FieldIndex) whose patterns the ? take, in their order.
std::string SearchConditionSql(const bool (&used)[StoreView::FieldCount], int32_t sinceUnix,
                               std::vector<int> &bound);

} // namespace modTools
