/*
 * Fills a names combo box and, when given, a paired URL combo box from a category table, so that
 * both hold the same index for the same category.
 */
#include "widgets/category_lists.h"

#include <QComboBox>

#include "widgets/item_bytes.h"

namespace lumora {

void fillCategories(QComboBox* names, const std::vector<Category>& table, QComboBox* urls) {
    for (const Category& category : table) {
        addBytesItem(names, category.name);
        if (urls)
            addBytesItem(urls, category.listingPrefix);
    }
    names->setCurrentIndex(0);
    if (urls)
        urls->setCurrentIndex(0);
}

}  // namespace lumora
