import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zelmor

// The Map tab: where the people of one list are, the own position, place and person search,
// a night/day switch and the round actions. Positions come from the app-wide map state holder.
FocusScope {
    id: screen
    objectName: "userMapScreen"

    // In the home frame: whether the Map tab is the selected one; on the "/map" route it always is.
    property bool isSelectedTab: typeof frameState === "undefined" || frameState.selectedTab === 3
    property var nightOverride: undefined
    property bool lastThemeDark: AppTheme.dark
    readonly property bool night: nightOverride !== undefined ? nightOverride : AppTheme.dark
    property bool searchOpen: false
    // The cluster spread out on a tap: {keys, x, y, latitude, longitude}.
    property var spread: null
    readonly property bool rtl: Qt.application.layoutDirection === Qt.RightToLeft || LayoutMirroring.enabled
    readonly property real sideInset: width < 300 ? 8 : 16
    readonly property real bottomGap: 52

    // The theme's darkness changed: the user's choice gives way to it.
    onLastThemeDarkChanged: nightOverride = undefined

    UserMapController {
        id: ctl
        screen: screen
        isSelectedTab: screen.isSelectedTab
        onLocated: (latitude, longitude, zoom) => tiles.moveTo(latitude, longitude, zoom < 0 ? tiles.zoom : zoom)
        onScopeChanged: screen.spread = null
    }
    Component.onCompleted: ctl.start()

    function goToPlace(place) {
        tiles.moveTo(place.latitude, place.longitude, UserMapController.placeZoom(place.kind))
        closeSearch()
        screen.forceActiveFocus()
    }
    function goToPerson(person) {
        tiles.moveTo(person.latitude, person.longitude, 7)
        screen.forceActiveFocus()
        if (!person.mine)
            personSheet(person)
    }
    // The tap is also announced, for whoever hosts the map.
    signal personChosen(var person)
    function personSheet(person) {
        PersonProfileSheets.openPerson(screen, person.userId, person.name, person.subtitle || "", person.hasAvatar === true)
        personChosen(person)
    }
    function closeSearch() {
        searchField.text = ""
        ctl.query = ""
        searchOpen = false
    }
    function fitPeople() {
        const places = ctl.fitTargets()
        if (places.length === 0)
            return
        if (places.length === 1) {
            tiles.moveTo(places[0].latitude, places[0].longitude, 6)
            return
        }
        if (!tiles.fitPlaces(places, 70, 7))
            tiles.moveTo(places[0].latitude, places[0].longitude, 5)
    }
    function tapCluster(cluster) {
        const members = ctl.mapPins.filter(p => cluster.keys.indexOf(p.key) >= 0)
        const fit = tiles.zoomToFit(members, 0, 17)
        if (fit < 0 || fit <= tiles.zoom + 0.000001 || tiles.zoom > 16) {
            const at = tiles.placeAt(cluster.x, cluster.y)
            screen.spread = { keys: cluster.keys, latitude: at.latitude, longitude: at.longitude }
            return
        }
        screen.spread = null
        tiles.fitPlaces(members, 0, 17)
    }

    Rectangle {
        anchors.fill: parent
        color: screen.night ? "#0A130E" : "#EAF1E6"
    }

    // The map itself never mirrors; only the controls do.
    Item {
        id: mapArea
        anchors.fill: parent
        LayoutMirroring.enabled: false
        LayoutMirroring.childrenInherit: true

        TileMapView {
            id: tiles
            objectName: "userMapTiles"
            anchors.fill: parent
            latitude: 52.2215
            longitude: 5.2913
            zoom: 5
            minimumZoom: 2
            maximumZoom: 20
            interactive: true
            urlTemplate: ctl.tileTemplate
            nightLook: screen.night ? "map" : ""
            background: screen.night ? "#0A130E" : "#EAF1E6"
            fallbackGrid: true
            fallbackNight: screen.night
            onCameraMoved: if (screen.spread && tiles.zoom > 16.5) screen.spread = null
        }

        Item {
            id: ownMarker
            visible: ctl.hasOwnPosition
            readonly property point at: { tiles.revision; return tiles.pointOf(ctl.ownLatitude, ctl.ownLongitude) }
            x: at.x - width / 2
            y: at.y - height / 2
            width: 150; height: 80
            MapLocationPin { anchors.fill: parent; label: "you" }
        }

        Repeater {
            id: clusterRepeater
            model: { tiles.revision; return tiles.clusterPins(ctl.mapPins) }
            delegate: Item {
                id: group
                required property var modelData
                readonly property bool single: modelData.keys.length === 1
                readonly property bool spreadOut: screen.spread !== null && screen.spread.keys.length === modelData.keys.length
                    && screen.spread.keys.every(k => modelData.keys.indexOf(k) >= 0)
                // A box around the point, so taps on what it holds reach them.
                x: modelData.x - 24
                y: modelData.y - 24
                width: 48
                height: 48

                // One person: its pin, bottom centre on the point.
                Loader {
                    active: group.single
                    x: 24 - 80; y: 24 - 72
                    sourceComponent: MapScopePin {
                        objectName: "mapPin-" + point.key
                        point: ctl.mapPins.find(p => p.key === group.modelData.keys[0]) || ({})
                        onTapped: screen.goToPerson(point)
                    }
                }
                // A group: the green badge with the number of people, or its people spread around it.
                Rectangle {
                    objectName: "mapCluster"
                    visible: !group.single && !group.spreadOut
                    anchors.centerIn: parent
                    width: 38; height: 38; radius: 19
                    color: "#30A46C"
                    border.color: "white"
                    border.width: 2
                    Text {
                        anchors.centerIn: parent
                        text: group.modelData.keys.length
                        color: "white"
                        font.bold: true
                        font.pixelSize: 14
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: screen.tapCluster(group.modelData)
                    }
                }
                Repeater {
                    model: group.spreadOut ? tiles.spreadPoints(0, 0, group.modelData.keys.length) : []
                    // Each person moves out of the badge to its place over 500 ms.
                    delegate: MapScopePin {
                        id: spreadPin
                        required property var modelData
                        required property int index
                        property real progress: 0
                        objectName: "mapSpreadPin-" + (point.key || "")
                        x: 24 + modelData.x * progress - 80
                        y: 24 + modelData.y * progress - 36
                        point: ctl.mapPins.find(p => p.key === group.modelData.keys[index]) || ({})
                        onTapped: screen.goToPerson(point)
                        NumberAnimation on progress { from: 0; to: 1; duration: 500; easing.type: Easing.OutCubic }
                    }
                }
            }
        }
    }

    // Top controls: chips, search, night/day, results, banner.
    ColumnLayout {
        id: top
        anchors.top: parent.top
        anchors.topMargin: 8
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width - 2 * screen.sideInset, parent.width >= 600 ? 720 : parent.width)
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            Flow {
                Layout.fillWidth: true
                spacing: 6
                Repeater {
                    model: ctl.chips
                    delegate: Rectangle {
                        required property var modelData
                        readonly property bool chosen: ctl.scope === modelData.scope
                        objectName: "mapScopeChip-" + modelData.scope
                        height: 34
                        width: chipText.implicitWidth + 24
                        radius: 17
                        color: chosen ? "#30A46C" : (screen.night ? "#E61E2A23" : "#F2FFFFFF")
                        border.color: chosen ? "#30A46C" : (screen.night ? "#33FFFFFF" : "#22000000")
                        Text {
                            id: chipText
                            anchors.centerIn: parent
                            text: parent.modelData.label
                            textFormat: Text.PlainText
                            color: parent.chosen ? "white" : (screen.night ? "#E6FFFFFF" : "#DE000000")
                            font.pixelSize: 13
                            font.bold: parent.chosen
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: ctl.selectScope(parent.modelData.scope)
                        }
                    }
                }
            }
            RoundButton {
                objectName: "mapSearchButton"
                Layout.preferredWidth: 44; Layout.preferredHeight: 44
                text: screen.searchOpen ? "\u2715" : "\u{1F50D}\uFE0E"
                onClicked: {
                    if (screen.searchOpen) {
                        screen.closeSearch()
                    } else {
                        screen.searchOpen = true
                        searchField.forceActiveFocus()
                    }
                }
            }
            RoundButton {
                objectName: "mapNightButton"
                Layout.preferredWidth: 44; Layout.preferredHeight: 44
                text: screen.night ? "\u2600\uFE0E" : "\u263E"
                onClicked: screen.nightOverride = !screen.night
            }
        }

        TextField {
            id: searchField
            objectName: "mapSearchField"
            visible: screen.searchOpen
            Layout.fillWidth: true
            placeholderText: "Search place or person"
            onTextChanged: ctl.query = text
            rightPadding: clearButton.visible ? 40 : 12
            ToolButton {
                id: clearButton
                objectName: "mapSearchClear"
                visible: searchField.text !== ""
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: "\u2715"
                onClicked: {
                    searchField.text = ""
                    ctl.query = ""
                }
            }
        }

        Rectangle {
            objectName: "mapSearchResults"
            visible: screen.searchOpen && (ctl.peopleResults.length > 0 || ctl.placeResults.length > 0)
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(resultsColumn.implicitHeight + 8, 320)
            radius: 12
            color: screen.night ? "#F2161E1A" : "#F7FFFFFF"
            clip: true
            Flickable {
                anchors.fill: parent
                anchors.margins: 4
                contentHeight: resultsColumn.implicitHeight
                boundsBehavior: Flickable.StopAtBounds
                Column {
                    id: resultsColumn
                    width: parent.width
                    Text {
                        visible: ctl.peopleResults.length > 0
                        text: "PEOPLE"
                        leftPadding: 12; topPadding: 8; bottomPadding: 4
                        font.pixelSize: 11; font.bold: true
                        color: screen.night ? "#99FFFFFF" : "#99000000"
                    }
                    Repeater {
                        model: ctl.peopleResults
                        delegate: ItemDelegate {
                            required property var modelData
                            objectName: "mapPersonResult-" + modelData.userId
                            width: resultsColumn.width
                            contentItem: Row {
                                spacing: 10
                                Text {
                                    text: modelData.sos ? "SOS" : modelData.online ? "\u{1F4CD}\uFE0E" : "\u{1F464}\uFE0E"
                                    color: modelData.sos ? "#E5484D" : (screen.night ? "white" : "black")
                                    font.bold: modelData.sos
                                    font.pixelSize: 12
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                Column {
                                    Text { text: modelData.name; textFormat: Text.PlainText; color: screen.night ? "white" : "black"; font.pixelSize: 14 }
                                    Text { text: modelData.subtitle; textFormat: Text.PlainText; color: screen.night ? "#99FFFFFF" : "#8A000000"; font.pixelSize: 12 }
                                }
                            }
                            onClicked: screen.goToPerson(modelData)
                        }
                    }
                    Rectangle {
                        visible: ctl.peopleResults.length > 0 && ctl.placeResults.length > 0
                        width: parent.width; height: 1
                        color: screen.night ? "#22FFFFFF" : "#1F000000"
                    }
                    Text {
                        visible: ctl.placeResults.length > 0
                        text: "PLACES"
                        leftPadding: 12; topPadding: 8; bottomPadding: 4
                        font.pixelSize: 11; font.bold: true
                        color: screen.night ? "#99FFFFFF" : "#99000000"
                    }
                    Repeater {
                        model: ctl.placeResults
                        delegate: ItemDelegate {
                            required property var modelData
                            required property int index
                            objectName: "mapPlaceResult-" + index
                            width: resultsColumn.width
                            contentItem: Row {
                                spacing: 10
                                Text {
                                    text: ({ continent: "\u{1F310}\uFE0E", country: "\u2691", province: "\u{1F5FA}\uFE0E", city: "\u{1F3D9}\uFE0E" })[modelData.kind] || "\u{1F4CD}\uFE0E"
                                    color: screen.night ? "white" : "black"
                                    font.pixelSize: 13
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                Column {
                                    Text { text: modelData.name; textFormat: Text.PlainText; color: screen.night ? "white" : "black"; font.pixelSize: 14 }
                                    Text {
                                        visible: text !== ""
                                        text: modelData.subtitle; textFormat: Text.PlainText
                                        color: screen.night ? "#99FFFFFF" : "#8A000000"; font.pixelSize: 12
                                    }
                                }
                            }
                            onClicked: screen.goToPlace(modelData)
                        }
                    }
                }
            }
        }

        Rectangle {
            objectName: "mapServerBanner"
            visible: ctl.serverProblem !== ""
            Layout.fillWidth: true
            Layout.preferredHeight: bannerText.implicitHeight + 20
            radius: 12
            color: "#F2B4441A"
            Row {
                anchors.fill: parent
                anchors.margins: 10
                spacing: 8
                Text { text: "\u2601\uFE0E"; color: "white"; font.pixelSize: 16 }
                Text {
                    id: bannerText
                    width: parent.width - 32
                    text: ctl.serverProblem
                    textFormat: Text.PlainText
                    color: "white"
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                }
            }
        }
    }

    // The round actions at the bottom right (left when mirrored).
    Column {
        id: actions
        visible: !screen.searchOpen
        anchors.right: parent.right
        anchors.rightMargin: screen.sideInset
        anchors.bottom: parent.bottom
        anchors.bottomMargin: screen.bottomGap + 28
        spacing: 24
        RoundButton {
            objectName: "mapFinderButton"
            visible: ctl.mayFindTeammate
            width: 40; height: 40
            text: "\u{1F9ED}\uFE0E"
            onClicked: AppRouter.push("teammate_finder")
        }
        RoundButton {
            objectName: "mapFitPeopleButton"
            width: 40; height: 40
            text: "\u{1F465}\uFE0E"
            onClicked: screen.fitPeople()
        }
        RoundButton {
            objectName: "mapLocateMeButton"
            width: 40; height: 40
            text: "\u2316"
            onClicked: ctl.locateMe()
        }
    }
}
