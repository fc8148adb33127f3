import QtQuick
import Zelmor

// How weak a person's link is: reconnecting ("quiet"), very weak ("bad") or weak (anything else).
MemberMark {
    property string quality
    objectName: quality === "quiet" ? "member-reconnecting" : "member-weak-signal"
    tone: quality === "quiet" || quality === "bad" ? AppTheme.error : "#FF9800"
    tint: quality === "quiet" ? 0.24 : 0.14
    icon: quality === "quiet" ? "\u21BB" : quality === "bad" ? "\u2715" : "\u26A0"
    text: quality === "quiet" ? "They are reconnecting \u2014 they cannot hear the channel"
        : quality === "bad" ? "Their network is very weak" : "Their network is weak"
}
