// The radio list behind the wireless-information functions. Inside platform/.
#pragma once

#include <string_view>
#include <vector>

#include "platform/wiphy.h"

const std::vector<wiphy_info> &wiphy_radios();
void forget_wiphy_radios(); // read anew at the next query
// The radio an interface name belongs to; null when none.
const wiphy_info *wiphy_of(std::string_view ifname);
// Its band `id` when that band has a usable channel; null otherwise.
const wiphy_band *wiphy_band_of(std::string_view ifname, int id);
std::vector<wiphy_survey> wiphy_survey_of(std::string_view ifname);
