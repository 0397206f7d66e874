#pragma once
// The study-with-me screens' own sizes, radii, type and outlines, where no kit control draws
// them; one record per look through qbLookOf.

#include <QPointF>
#include <optional>

#include "kit/theme/qb_theme.h"

// The sign-in overlay: its panel, the two forms' fields, buttons, gaps and texts.
struct SignInLook {
  qreal radius = 20, outlineWidth = 1;
  int pad = 24;
  int closeInset = 14, closeRoom = 28;
  int emailHeight = 38, codeHeight = 44, buttonHeight = 42;
  qreal emailTextSize = 14, codeTextSize = 20;
  int eyebrowGap = 8, titleGap = 12, introGap = 16, labelGap = 6, fieldGap = 10, buttonGap = 10, noteGap = 12,
      otherEmailGap = 8;
  qreal introSize = 13.5, messageSize = 13, noteSize = 12;
  static SignInLook forMode(QBThemeMode mode) {
    SignInLook l;
    if (mode == QBThemeMode::quorbi) l.outlineWidth = 2;
    return l;
  }
};

// The banner of an incoming invite: its card, the avatar and the gaps between its parts.
struct InviteBannerLook {
  qreal pad = 12, avatar = 40, radius = 14, gap = 8, textGap = 12, outlineWidth = 1;
  std::optional<QPointF> solidShadow;  // an offset shadow in ink in place of the soft ones
  static InviteBannerLook forMode(QBThemeMode mode) {
    InviteBannerLook l;
    if (mode == QBThemeMode::quorbi) {
      l.outlineWidth = 2;
      l.solidShadow = QPointF(2, 2);
    }
    return l;
  }
};

// The avatar picker's card.
struct AvatarPickerLook {
  qreal cardRadius = 20, outlineWidth = 1;
  static AvatarPickerLook forMode(QBThemeMode mode) {
    AvatarPickerLook l;
    if (mode == QBThemeMode::quorbi) l.outlineWidth = 2;
    return l;
  }
};

// The friends panel's collapsed strip, its footer, and the fields and buttons of the friends
// manager, the add-friend row and an inline edit.
struct FriendsLook {
  int stripAvatar = 28, moreCircle = 24, footerHeight = 44;
  int managerButtonHeight = 42;
  int addFieldHeight = 36, addButtonWidth = 80;
  int inlineEditHeight = 28;
  static FriendsLook forMode(QBThemeMode) { return {}; }
};
