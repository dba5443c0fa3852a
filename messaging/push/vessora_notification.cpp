/*
 * Decodes a provider message from the outside in: the notification reads its channel and payload,
 * and the payload its fields, among them the nested styling and customer. Every step goes through
 * two helpers that fill one field or record an error. One field that does not fit therefore fails
 * the whole message.
 */
#include "messaging/push/vessora_notification.h"

namespace vessora {

namespace {

// Reads `key` into `field`; false (with `error` set) when it does not fit.
template <typename T>
bool required(const coding::Decoder& decoder, const char* key, T& field, std::optional<Error>& error) {
  auto value = decoder.decode<T>(key);
  if (!value) {
    error = value.error();
    return false;
  }
  field = std::move(value).value();
  return true;
}

// A missing or null value leaves `field` empty and counts as success; a value of the wrong type
// still fails.
template <typename T>
bool optional(const coding::Decoder& decoder, const char* key, std::optional<T>& field, std::optional<Error>& error) {
  auto value = decoder.decodeIfPresent<T>(key);
  if (!value) {
    error = value.error();
    return false;
  }
  field = std::move(value).value();
  return true;
}

}  // namespace

Result<VessoraNotification::Payload::Styling> VessoraNotification::Payload::Styling::decode(
    const coding::Decoder& decoder) {
  Styling styling;
  std::optional<Error> error;
  // The chain stops at the first false, so `error` holds the first misfit in the order written
  // here.
  if (required(decoder, "cta_text", styling.callToActionText, error) &&
      required(decoder, "cta_text_color", styling.textColor, error) &&
      required(decoder, "cta_text_bgcolor", styling.backgroundColor, error)) {
    return styling;
  }
  // Reached only after a helper returned false, and each helper sets `error` before it does, so
  // there is a value to read.
  return *error;
}

// Optional covers only absence: a styling that is present but lacks one of its colors fails the
// payload too.
Result<VessoraNotification::Payload> VessoraNotification::Payload::decode(const coding::Decoder& decoder) {
  Payload payload;
  std::optional<Error> error;
  if (required(decoder, "body", payload.body, error) && optional(decoder, "email", payload.email, error) &&
      optional(decoder, "actions", payload.actions, error) && optional(decoder, "subject", payload.subject, error) &&
      optional(decoder, "customer", payload.customer, error) &&
      required(decoder, "priority", payload.priority, error) &&
      required(decoder, "username", payload.username, error) &&
      required(decoder, "created_at", payload.created, error) &&
      required(decoder, "expires_at", payload.expires, error) &&
      required(decoder, "sent_at", payload.sentDate, error) && optional(decoder, "styling", payload.styling, error) &&
      optional(decoder, "slug", payload.slug, error) && optional(decoder, "url", payload.url, error)) {
    return payload;
  }
  return *error;
}

Result<VessoraNotification> VessoraNotification::decode(const coding::Decoder& decoder) {
  VessoraNotification notification;
  std::optional<Error> error;
  if (required(decoder, "channel", notification.channel, error) &&
      required(decoder, "data", notification.payload, error)) {
    return notification;
  }
  return *error;
}

}  // namespace vessora
