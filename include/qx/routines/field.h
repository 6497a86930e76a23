// Field entry: the field description, the editor and masked entry (module KB).
#pragma once

#include "qx/values.h"

namespace qx {

// Export 1: lets the user type or change one field on the screen and hands back the value, the
// key that ended the entry and the cursor position. The layout and options texts come back
// rewritten (layout without its outer characters and with "," appended; options upper-cased,
// or the mask text of a date option).
void EDIT_FIELD(Text& value, Text& layout, Text& options, Text& exit_keys, Int& position);

// Export 2: reads the mask after the first "MASK=" of the options text into the element list
// from index 1 on; a mask that does not fit the list is run-time error 9 and writes nothing.
void PARSE_MASK(Text& options, Array<Text>& elements, Int& input_count, Int& next_index);

// Export 3: draws a value (input characters only) through a mask on one row, literals and input
// positions each in their own attribute.
void SHOW_MASKED(Text& value, Array<Text>& elements, Int& count, Int& column, Int& row,
                 Int& literal_attribute, Int& input_attribute);

}  // namespace qx
