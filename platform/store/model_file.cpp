/*
 * Builds a model from JSON text, or from a file holding it. Each value's shape is tested before it
 * is read, so a misshapen document ends in `malformed` rather than an exception from the JSON
 * library. The finished model must also pass its own check before it is returned.
 */
#include "platform/store/model_file.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace vessora::store {
namespace {

std::optional<AttributeType> typeNamed(const std::string& name) {
  if (name == "boolean") return AttributeType::boolean;
  if (name == "integer16") return AttributeType::integer16;
  if (name == "string") return AttributeType::string;
  if (name == "date") return AttributeType::date;
  return std::nullopt;
}

// Nothing returned means an unusable default, while an empty `Value` means there is none. For an
// integer16, 32767 is accepted and 40000 refused. A date can have no default but null.
std::optional<Value> defaultValue(const nlohmann::json& value, AttributeType type) {
  if (value.is_null()) return Value{};
  if (type == AttributeType::boolean && value.is_boolean()) return Value{value.get<bool>()};
  if (type == AttributeType::integer16 && value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number >= INT16_MIN && number <= INT16_MAX) return Value{number};
  }
  if (type == AttributeType::string && value.is_string()) return Value{value.get<std::string>()};
  return std::nullopt;
}

}  // namespace

std::string describe(ModelFileError error) {
  return error == ModelFileError::unreadable ? "the model file cannot be read" : "the model file is not a model";
}

Result<Model> parseModel(std::string_view text, std::string name) {
  // With exceptions turned off, a syntax error yields a discarded value, tested next.
  const auto json = nlohmann::json::parse(text, nullptr, false);
  // The order matters: indexing a const object by a key it lacks is undefined, so `contains` has
  // to come before it.
  if (json.is_discarded() || !json.is_object() || !json.contains("entities") || !json["entities"].is_array()) {
    return ModelFileError::malformed;
  }
  Model model{std::move(name), {}};
  for (const auto& entityJson : json["entities"]) {
    // The null fallback makes a missing key fail the same test as one of the wrong type.
    if (!entityJson.is_object() || !entityJson.value("name", nlohmann::json()).is_string() ||
        !entityJson.value("attributes", nlohmann::json()).is_array()) {
      return ModelFileError::malformed;
    }
    Entity entity{entityJson["name"].get<std::string>(), {}, {}};
    for (const auto& attributeJson : entityJson["attributes"]) {
      if (!attributeJson.is_object() || !attributeJson.value("name", nlohmann::json()).is_string() ||
          !attributeJson.value("type", nlohmann::json()).is_string()) {
        return ModelFileError::malformed;
      }
      const auto type = typeNamed(attributeJson["type"].get<std::string>());
      // An attribute that doesn't say is optional, but an explicit null is malformed.
      const auto optional = attributeJson.value("optional", nlohmann::json(true));
      if (!type || !optional.is_boolean()) return ModelFileError::malformed;
      const auto fallback = defaultValue(attributeJson.value("default", nlohmann::json()), *type);
      if (!fallback) return ModelFileError::malformed;
      entity.attributes.push_back({attributeJson["name"].get<std::string>(), *type, optional.get<bool>(), *fallback});
    }
    model.entities.push_back(std::move(entity));
  }
  // Catches what the shape tests cannot, such as repeated names; the reason itself is dropped.
  if (model.problem()) return ModelFileError::malformed;
  return model;
}

// The model is named after the file without its extension, so "Notes.json" gives "Notes". An empty
// file can be read but doesn't parse, so it counts as malformed.
Result<Model> readModel(const std::filesystem::path& url) {
  std::ifstream file(url, std::ios::binary);
  if (!file) return ModelFileError::unreadable;
  std::stringstream text;
  text << file.rdbuf();
  if (file.bad()) return ModelFileError::unreadable;
  return parseModel(text.str(), url.stem().string());
}

}  // namespace vessora::store
