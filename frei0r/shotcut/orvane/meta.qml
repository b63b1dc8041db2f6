// Shotcut's description of the Orvane filter (MLT's frei0r.orvane): its
// name in the filter list, its panel (ui.qml) and the numbers its keyframes
// animate. The properties are the frei0r parameters by index, as Shotcut's
// own frei0r filters name them: 0 Swivel, 1 Tilt, 2 Distance to Image (the
// values the filter takes: degrees / 720, distance / 100), 3 to 5 the
// checkboxes.
import QtQuick 2.0
import org.shotcut.qml 1.0

Metadata {
    type: Metadata.Filter
    name: qsTr("Orvane")
    keywords: qsTr('3d card perspective turn swivel tilt rotate flip', 'search keywords for the Orvane video filter') + ' orvane'
    objectName: 'orvane'
    mlt_service: "frei0r.orvane"
    qml: "ui.qml"

    keyframes {
        allowAnimateIn: true
        allowAnimateOut: true
        simpleProperties: ['0', '1', '2']
        parameters: [
            Parameter {
                name: qsTr('Swivel')
                property: '0'
                isCurve: true
                minimum: -0.25
                maximum: 0.25
            },
            Parameter {
                name: qsTr('Tilt')
                property: '1'
                isCurve: true
                minimum: -0.25
                maximum: 0.25
            },
            Parameter {
                name: qsTr('Distance to Image')
                property: '2'
                isCurve: true
                minimum: 0
                maximum: 1
            }
        ]
    }
}
