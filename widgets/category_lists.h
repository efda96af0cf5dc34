#pragma once

#include <vector>

#include "core/site_profile.h"

class QComboBox;

namespace lumora {

// Fills a category list with the table's display names and, when given, the paired URL list with
// the listing prefixes at the same indexes; the first entry of each is selected.
void fillCategories(QComboBox* names, const std::vector<Category>& table,
                    QComboBox* urls = nullptr);

}  // namespace lumora
