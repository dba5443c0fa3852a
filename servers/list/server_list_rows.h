#pragma once

#include <memory>
#include <string>
#include <vector>

#include "account/customer.h"
#include "servers/list/server_list_record.h"

namespace vessora {

using ServerListRows = std::vector<std::shared_ptr<ServerListRecord>>;

// The country rows with their cities, in the order of the records, whose
// city rows share the records (none counts as no records). On the free
// plan a country with free and paid cities gives two rows.
ServerListRows makeServerListRows(const SharedServerRecords& records, const Customer::Plan& plan);

// A stable sort of the rows and of each country's cities. On the free plan
// free countries come first and `upgradeNotice` (the localised text) is put
// before the first paid country.
ServerListRows sortServerListRows(ServerListRows rows, const Customer::Plan& plan, ServerListRecord::Order order,
                                  const std::string& upgradeNotice);

// The localised text of the free plan's upgrade notice.
std::string upgradeNoticeText();

}  // namespace vessora
