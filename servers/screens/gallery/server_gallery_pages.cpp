/*
 * Builds the sample screens of the server list, the sort panel and the selected-location panel
 * from made-up data. Each entry of serverPages pairs a name and size with a function that sets up
 * a fresh window when called. The list pages go through listPage, which wires the real list module
 * to a fixed catalogue and a fake customer, and are then brought into the wanted state by opening
 * a country or searching. Objects that must outlive the building function go into one shared
 * store, because a page hands back only its window.
 */
#include "servers/screens/gallery/server_gallery_pages.h"

#include "account/customer_module.h"
#include "account/fake_customer_module.h"
#include "servers/screens/server_panel_view.h"
#include "servers/screens/servers_coordinator.h"
#include "ui/gallery/gallery_canvas.h"

namespace vessora::gallery {

namespace {

using Group = Server::Group;
using PingStatus = Server::PingStatus;

// Owners for modules, customers and controllers that the returned window alone might not hold.
// shared_ptr<void> still destroys each object as its real type. Entries are only ever added, so
// they live until the program ends.
std::vector<std::shared_ptr<void>>& keptAlive() {
  static std::vector<std::shared_ptr<void>> kept;
  return kept;
}

// Makes a new Server on each call, with city and country set on both the server and the record.
// Two calls with equal arguments therefore share no ping state.
ServerRecord location(Group group, const char* country, const char* city, PingStatus ping) {
  auto server = std::make_shared<Server>();
  server->city = city;
  server->country = country;
  server->setPing(ping);
  return {group, city, country, server};
}

class Catalogue final : public ServersModuleOutput {
 public:
  Catalogue() = default;
  explicit Catalogue(std::vector<ServerRecord> all) : all_(std::move(all)) {}
  // A catalogue given to the constructor is copied record by record, but the copies point to the
  // same servers. The built-in list is made afresh on each call, servers included. An empty list
  // passed in stays empty; only the default constructor leads to the built-in one.
  SharedServerRecords servers() const override {
    if (all_) return std::make_shared<const std::vector<ServerRecord>>(*all_);
    return std::make_shared<const std::vector<ServerRecord>>(std::vector<ServerRecord>{location(Group::freemium, "FR", "Paris", PingStatus::hight(0.02)),
            location(Group::premium, "FR", "Lyon", PingStatus::medium(0.1)),
            location(Group::freemium, "NL", "Amsterdam", PingStatus::hight(0.03)),
            location(Group::premium, "DE", "Berlin", PingStatus::medium(0.08)),
            location(Group::premium, "DE", "Frankfurt", PingStatus::hight(0.03)),
            location(Group::premium, "DE", "Munich", PingStatus::unreachable()),
            location(Group::premium, "GB", "London", PingStatus::hight(0.04)),
            location(Group::premium, "US", "New York", PingStatus::medium(0.12)),
            location(Group::premium, "US", "Los Angeles", PingStatus::low(0.3)),
            location(Group::premium, "JP", "Tokyo", PingStatus::low(0.4)),
            location(Group::premium, "CH", "Zurich", PingStatus::hight(0.03)),
            location(Group::premium, "SE", "Stockholm", PingStatus::medium(0.09)),
            location(Group::premium, "ES", "Madrid", PingStatus::medium(0.07)),
            location(Group::premium, "IT", "Milan", PingStatus::hight(0.04)),
            location(Group::premium, "CA", "Toronto", PingStatus::low(0.2))});
  }
  void didSelect(const ServerRecord&) override {}

 private:
  std::optional<std::vector<ServerRecord>> all_;
};

// A provider's whole catalogue: 2,000 servers over many countries, several
// in each city, some cities with long names.
std::vector<ServerRecord> fullCatalogue() {
  static const struct {
    const char* code;
    std::vector<const char*> cities;
  } countries[] = {
      {"AR", {"Buenos Aires"}}, {"AU", {"Sydney", "Melbourne", "Perth", "Brisbane"}}, {"AT", {"Vienna"}},
      {"BE", {"Brussels"}}, {"BR", {"São Paulo", "Rio de Janeiro"}}, {"BG", {"Sofia"}},
      {"CA", {"Toronto", "Montreal", "Vancouver"}}, {"CL", {"Santiago"}}, {"CO", {"Bogotá"}},
      {"CR", {"San José"}}, {"CZ", {"Prague"}}, {"DK", {"Copenhagen"}}, {"EE", {"Tallinn"}},
      {"FI", {"Helsinki"}}, {"FR", {"Paris", "Marseille", "Lyon"}}, {"DE", {"Frankfurt am Main", "Berlin", "Munich"}},
      {"GR", {"Athens"}}, {"HK", {"Hong Kong"}}, {"HU", {"Budapest"}}, {"IS", {"Reykjavík"}},
      {"IN", {"Mumbai"}}, {"ID", {"Jakarta"}}, {"IE", {"Dublin"}}, {"IL", {"Tel Aviv-Yafo"}},
      {"IT", {"Milan", "Rome"}}, {"JP", {"Tokyo", "Osaka"}}, {"LV", {"Riga"}}, {"LU", {"Luxembourg"}},
      {"MY", {"Kuala Lumpur"}}, {"MX", {"Mexico City"}}, {"NL", {"Amsterdam"}}, {"NZ", {"Auckland"}},
      {"NO", {"Oslo"}}, {"PL", {"Warsaw"}}, {"PT", {"Lisbon"}}, {"RO", {"Bucharest"}},
      {"RS", {"Belgrade"}}, {"SG", {"Singapore"}}, {"SK", {"Bratislava"}}, {"ZA", {"Johannesburg"}},
      {"KR", {"Seoul"}}, {"ES", {"Madrid", "Barcelona", "Valencia"}}, {"SE", {"Stockholm"}},
      {"CH", {"Zurich"}}, {"TW", {"Taipei"}}, {"TH", {"Bangkok"}}, {"TR", {"Istanbul"}},
      {"UA", {"Kyiv"}}, {"AE", {"Dubai"}},
      {"GB", {"London", "Manchester", "Llanfairpwllgwyngyll", "Edinburgh"}},
      {"US", {"New York", "Los Angeles", "Chicago", "Dallas", "Miami", "Seattle", "Atlanta", "Salt Lake City",
              "San Francisco", "Washington, D.C."}},
      {"VN", {"Ho Chi Minh City"}},
  };
  // Flattens the table into 78 code and city pairs, so that one index can walk through all the
  // places.
  std::vector<std::pair<const char*, const char*>> places;
  for (const auto& country : countries)
    for (const char* city : country.cities) places.emplace_back(country.code, city);
  std::vector<ServerRecord> all;
  // Deals the servers out in turns: 2000 = 25 × 78 + 50, so the first 50 places get 26 servers and
  // the rest 25. Every ninth server is free, which puts some cities in both groups: Buenos Aires
  // is free at 0 and 234 but premium at 78.
  for (int i = 0; i < 2000; ++i) {
    const auto& [code, city] = places[static_cast<size_t>(i) % places.size()];
    // The four statuses take turns by i % 4. The first varies from 0.02 to 0.05 with i % 7: server
    // 4 gets 0.02 + 4 × 0.005 = 0.04.
    const PingStatus pings[] = {PingStatus::hight(0.02 + i % 7 * 0.005), PingStatus::medium(0.1),
                                PingStatus::low(0.35), PingStatus::unreachable()};
    all.push_back(location(i % 9 == 0 ? Group::freemium : Group::premium, code, city, pings[i % 4]));
  }
  return all;
}

struct ListPage {
  std::shared_ptr<appkit::Window> window;
  std::shared_ptr<ServersController> list;
  std::shared_ptr<SortPanelView> panel() const { return std::dynamic_pointer_cast<SortPanelView>(list->sortPanel()); }

  // Opens the first country row with this code among the rows the outline holds now, so any search
  // has to come first. When no row matches, only the layout pass runs.
  void open(const char* code) {
    auto& outline = *list->outlineView();
    for (int row = 0; row < outline.numberOfRows(); ++row) {
      auto shown = ServersController::rowOf(outline.itemAtRow(row));
      if (shown && shown->isCountry && static_cast<ServerListCountryRecord&>(*shown).code == code) {
        // Expanding the outline item does not touch the record, so its flag is set by hand. The
        // reload comes last, so the row is drawn again from the changed record. The loop stops
        // here because the row numbers have just shifted.
        outline.expandItem(outline.itemAtRow(row));
        static_cast<ServerListCountryRecord&>(*shown).isExpanded = true;
        outline.reloadItem(outline.itemAtRow(row));
        break;
      }
    }
    window->updateIfNeeded();
  }
  // The field is given the text that the picture shows, and queryChanged passes the same text on
  // to the list. The layout pass comes after both, so the window shows the filtered rows.
  void search(const std::string& query) {
    panel()->showSearch();
    panel()->searchField()->setStringValue(query);
    panel()->queryChanged(query);
    window->updateIfNeeded();
  }
};

// Builds a list for a customer with the given plan and returns it laid out and ready for open or
// search. The default argument makes a new catalogue for each call, so pages do not share one.
ListPage listPage(appkit::Size size, Customer::Plan plan, std::shared_ptr<Catalogue> catalogue = std::make_shared<Catalogue>()) {
  auto customers = std::make_shared<testing::FakeCustomerModule>(testing::customerWithPlan(std::move(plan)));
  auto list = ServersModuleBuilder::build(catalogue, {{customers, nullptr}, nullptr});
  keptAlive().push_back(catalogue);
  keptAlive().push_back(customers);
  keptAlive().push_back(list);
  auto window = pageWindow(size, ServersController::background);
  auto view = list->view();
  // The view is positioned by a frame rather than by constraints, so its autoresizing mask has to
  // count.
  view->setTranslatesAutoresizingMaskIntoConstraints(true);
  place(window, view, {0, 0, size.width, size.height});
  // Tells the controller that it is on screen only once its view is in the window.
  list->viewDidAppear();
  window->updateIfNeeded();
  return {window, list};
}

// Stacks three panels in one window: untouched, after one click on the name order, and after two
// clicks on the latency order. The empty output pointer means that no list listens to the clicks.
std::shared_ptr<appkit::Window> sortPanelPage(appkit::Size size) {
  auto window = pageWindow(size, ServersController::background);
  const struct {
    std::vector<int> taps;
  } states[] = {
      {{}}, {{SortPanelPresenter::nameTag}}, {{SortPanelPresenter::latencyTag, SortPanelPresenter::latencyTag}}};
  // Starts 8 points below the top edge and works downwards: the second panel lies at size.height -
  // 2 × (panelHeight + 8).
  double y = size.height - SortPanelView::panelHeight - 8;
  for (const auto& state : states) {
    auto panel = SortPanelBuilder::build(std::weak_ptr<SortPanelOutput>{});
    panel->setTranslatesAutoresizingMaskIntoConstraints(true);
    place(window, panel, {0, y, size.width, SortPanelView::panelHeight});
    // Clicks the real buttons in sequence, so the second latency click acts on the state the first
    // one left.
    for (int tag : state.taps) {
      for (const auto& button : panel->orderButtons()) {
        if (button->tag() == tag) button->performClick();
      }
    }
    y -= SortPanelView::panelHeight + 8;
  }
  window->updateIfNeeded();
  return window;
}

// Stands in for the main screen behind the selected-location panel, with a fixed place and no
// customer. Nothing here fires the emitter, so the panel shows what it reads while being set up.
class SelectedPlace final : public ServerPanelOutput {
 public:
  Emitter<Void>& updateEmitter() override { return updates; }
  std::optional<ServerRecord> selectedRecord() const override {
    return location(Group::premium, "DE", "Frankfurt", PingStatus::hight(0.03));
  }
  std::optional<Customer> customer() const override { return std::nullopt; }
  bool hasModuleOutput() const override { return true; }
  Emitter<Void> updates;
};

// Presenter and view need each other: the view takes the presenter when it is made, and only then
// can the presenter be given its view. The panel is centred vertically, with half of the spare
// height below it.
std::shared_ptr<appkit::Window> serverPanelPage(appkit::Size size) {
  auto window = pageWindow(size, ServersController::background);
  auto main = std::make_shared<SelectedPlace>();
  auto presenter = ServerPanelPresenter::make(main, Navigator());
  auto panel = appkit::make<ServerPanelView>(presenter);
  presenter->setViewInput(panel);
  keptAlive().push_back(main);
  panel->setTranslatesAutoresizingMaskIntoConstraints(true);
  place(window, panel, {0, (size.height - ServerPanelView::panelHeight) / 2, size.width, ServerPanelView::panelHeight});
  window->updateIfNeeded();
  return window;
}

}  // namespace

// The table is built once, on the first call. The functions in it run only when a page is drawn,
// and each run makes a new window.
const std::vector<Page>& serverPages() {
  static const std::vector<Page> pages = {
      {"server-list-free",
       {320, 480},
       [](appkit::Size s) {
         auto page = listPage(s, Customer::Plan::freemium());
         page.open("FR");
         return page.window;
       }},
      {"server-list-premium",
       {320, 480},
       [](appkit::Size s) {
         auto page = listPage(s, Customer::Plan::premium("pro"));
         page.open("DE");
         return page.window;
       }},
      {"server-list-two-thousand",
       {320, 480},
       [](appkit::Size s) {
         // The large catalogue is made inside the function, so the other pages do not pay for it.
         // Australia's four cities fall among the first 50 places and hold 4 × 26 = 104 servers.
         auto page = listPage(s, Customer::Plan::premium("pro"), std::make_shared<Catalogue>(fullCatalogue()));
         page.open("AU");
         return page.window;
       }},
      {"server-list-searching",
       {320, 300},
       [](appkit::Size s) {
         auto page = listPage(s, Customer::Plan::premium("pro"));
         // The search goes first, so that France is looked for among the rows it leaves.
         page.search("an");
         page.open("FR");
         return page.window;
       }},
      {"server-list-nothing-found",
       {320, 200},
       [](appkit::Size s) {
         auto page = listPage(s, Customer::Plan::freemium());
         page.search("zzz");
         return page.window;
       }},
      {"sort-panel", {320, 130}, sortPanelPage},
      {"selected-location-panel", {320, 120}, serverPanelPage},
  };
  return pages;
}

}  // namespace vessora::gallery
