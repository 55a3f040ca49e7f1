// The two menus through which a caller reaches a book: the book set, then a book of that set.
#pragma once

#include "books/book_table.h"

namespace door {

// Run once per visit; returns when the caller quits or the session is over.
void BookSetMenu();
// The numbered list of one set; returns on "R" or when the session is over.
void BookListMenu(BookSet set);

}  // namespace door
