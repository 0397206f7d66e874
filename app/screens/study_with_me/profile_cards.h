#pragma once
// The friends manager's cards of the user's own profile: avatar, name and presence; status text;
// statistics privacy; share code; and the add-friend field. Each card draws the profile it is
// given, calls one operation of the service and reports the outcome as one line of text through
// the caller's callbacks. None keeps profile data: the service publishes the changed profile and
// the caller hands it back with setProfile. Each card has its own file; this header names them all.

#include "screens/study_with_me/add_friend_field.h"
#include "screens/study_with_me/avatar_picker_card.h"
#include "screens/study_with_me/avatar_picker_dialog.h"
#include "screens/study_with_me/card_controls.h"
#include "screens/study_with_me/share_code_card.h"
#include "screens/study_with_me/stats_privacy_toggle.h"
#include "screens/study_with_me/status_text_card.h"
