// Telemetry hosts answered locally (with nothing) when blocking is on.
// Data only: the lists are kept by hand.
#include "services/dnsmasq.h"

namespace {

// Holds two fixed tables of host names and publishes each as a read-only span, the form in which
// other code gets at them. The tables are private to this source, so a reader depends on the spans
// and not on array names or sizes. Nothing here runs or filters: whether a list is used is decided
// by whoever reads the span. Entries are bare host names in alphabetical order, which makes a
// duplicate easy to spot when one is added.
constexpr std::string_view ms_domains[] = {
    "a-0001.a-msedge.net",
    "browser.events.data.microsoft.com",
    "ceuswatcab01.blob.core.windows.net",
    "ceuswatcab02.blob.core.windows.net",
    "choice.microsoft.com",
    "choice.microsoft.com.nsatc.net",
    "compatexchange.cloudapp.net",
    "corpext.msitadfs.glbdns2.microsoft.com",
    "df.telemetry.microsoft.com",
    "diagnostics.support.microsoft.com",
    "eaus2watcab01.blob.core.windows.net",
    "eaus2watcab02.blob.core.windows.net",
    "feedback.microsoft-hohm.com",
    "feedback.search.microsoft.com",
    "feedback.windows.com",
    "i1.services.social.microsoft.com",
    "i1.services.social.microsoft.com.nsatc.net",
    "mobile.events.data.microsoft.com",
    "oca.telemetry.microsoft.com",
    "oca.telemetry.microsoft.com.nsatc.net",
    "pre.footprintpredict.com",
    "redir.metaservices.microsoft.com",
    "reports.wes.df.telemetry.microsoft.com",
    "self.events.data.microsoft.com",
    "services.wes.df.telemetry.microsoft.com",
    "settings-sandbox.data.microsoft.com",
    "settings-win.data.microsoft.com",
    "sqm.df.telemetry.microsoft.com",
    "sqm.telemetry.microsoft.com",
    "sqm.telemetry.microsoft.com.nsatc.net",
    "statsfe1.ws.microsoft.com",
    "statsfe2.ws.microsoft.com",
    "survey.watson.microsoft.com",
    "telecommand.telemetry.microsoft.com",
    "telecommand.telemetry.microsoft.com.nsatc.net",
    "telemetry.appex.bing.net",
    "telemetry.microsoft.com",
    "telemetry.urs.microsoft.com",
    "umwatson.events.data.microsoft.com",
    "v10.events.data.microsoft.com",
    "v10.vortex-win.data.microsoft.com",
    "v20.events.data.microsoft.com",
    "vortex-sandbox.data.microsoft.com",
    "vortex-win.data.microsoft.com",
    "vortex.data.microsoft.com",
    "watson.events.data.microsoft.com",
    "watson.live.com",
    "watson.microsoft.com",
    "watson.ppe.telemetry.microsoft.com",
    "watson.telemetry.microsoft.com",
    "watson.telemetry.microsoft.com.nsatc.net",
    "wes.df.telemetry.microsoft.com",
    "weus2watcab01.blob.core.windows.net",
    "weus2watcab02.blob.core.windows.net",
};

// Keep the comma after each name: two adjacent string literals without one are joined by the
// compiler into a single long name, with no error.
constexpr std::string_view ubnt_domains[] = {
    "trace.svc.ubnt.com", "trace.svc.ui.com", "crash.svc.ubnt.com",
    "crash.svc.ui.com",   "sp-dir.uwn.com",   "analytics.svc.ui.com",
};

} // namespace

// The span takes its length from the array, so adding or removing a name needs no count changed
// here. It copies nothing, and the array has static storage, so the view stays valid for the whole
// run.
const std::span<const std::string_view> ms_telemetry_domains = ms_domains;
const std::span<const std::string_view> ubnt_telemetry_domains = ubnt_domains;
