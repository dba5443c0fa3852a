/*
 * Gives the method's request text, where whatever is not `get` comes out as "POST".
 */
#include "api/service_type.h"

namespace vessora {

const char* description(HTTPMethod method) { return method == HTTPMethod::get ? "GET" : "POST"; }

}  // namespace vessora
