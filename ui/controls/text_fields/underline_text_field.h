#pragma once

#include "ui/controls/text_fields/edit_text_field.h"
#include "ui/controls/text_fields/underline_field.h"

namespace vessora {

// The user-name and e-mail field. Its editing keys are read by physical key,
// so Command with the key at the US Z position undoes on any layout.
class UnderlineTextField : public UnderlineField<EditTextField> {
 public:
  using UnderlineField::UnderlineField;
};

}  // namespace vessora
