#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/store/model.h"

namespace vessora::store {

enum class ModelFileError { unreadable, malformed };
std::string describe(ModelFileError error);

// A model file: JSON naming each entity with its attributes (name, type
// "boolean", "integer16", "string" or "date", whether it is optional, and a
// default). The model is named `name`; a model the store could not use is
// `malformed`.
Result<Model> parseModel(std::string_view text, std::string name);
// The model of the file at `url`, named after the file without its
// extension.
Result<Model> readModel(const std::filesystem::path& url);

}  // namespace vessora::store
