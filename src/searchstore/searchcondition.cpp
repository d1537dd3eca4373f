#include "searchstore/searchcondition.h"

namespace modTools {

std::string SearchConditionSql(const bool (&used)[StoreView::FieldCount], int32_t sinceUnix,
                               std::vector<int> &bound)
{
    static const char *const columns[StoreView::FieldCount] = {"a", "t", "s"};
    bound.clear();
    std::string sql;
    for (const int f : {StoreView::Title, StoreView::Series, StoreView::Author}) {
        if (!used[f])
            continue;
        sql += std::string(sql.empty() ? " where " : " and ") + " (" + columns[f] + " like ?) ";
        bound.push_back(f);
    }
    if (sinceUnix > 0)
        sql += std::string(sql.empty() ? " where " : " and ") + " (d > " + std::to_string(sinceUnix) + ") ";
    return sql;
}

} // namespace modTools
