// The Orvane filter's panel in Shotcut: Swivel and Tilt in degrees,
// Distance to Image in the effect's units, each with keyframes, and the
// effect's checkboxes. The filter takes an angle as degrees / 720 (its
// angle is value x 720 less whole turns) and a distance as distance / 100;
// the panel converts both ways.
import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import Shotcut.Controls 1.0 as Shotcut

Shotcut.KeyframableFilter {
    property string swivel: '0'
    property string tilt: '1'
    property string distance: '2'
    property string specular: '3'
    property string preview: '4'
    property string draft: '5'
    property double degreesPerValue: 720
    property double distancePerValue: 100

    // The angle of a value as the filter takes it, in -180 to 180.
    function degreesOf(value) {
        var degrees = (value * degreesPerValue) % 360;
        if (degrees > 180)
            degrees -= 360;
        else if (degrees < -180)
            degrees += 360;
        return degrees;
    }

    function setControls() {
        var position = getPosition();
        blockUpdate = true;
        swivelSlider.value = degreesOf(filter.getDouble(swivel, position));
        swivelKeyframesButton.checked = filter.animateIn <= 0 && filter.animateOut <= 0 && filter.keyframeCount(swivel) > 0;
        tiltSlider.value = degreesOf(filter.getDouble(tilt, position));
        tiltKeyframesButton.checked = filter.animateIn <= 0 && filter.animateOut <= 0 && filter.keyframeCount(tilt) > 0;
        distanceSlider.value = filter.getDouble(distance, position) * distancePerValue;
        distanceKeyframesButton.checked = filter.animateIn <= 0 && filter.animateOut <= 0 && filter.keyframeCount(distance) > 0;
        specularCheckBox.checked = filter.getDouble(specular) > 0.5;
        previewCheckBox.checked = filter.getDouble(preview) > 0.5;
        draftCheckBox.checked = filter.getDouble(draft) > 0.5;
        blockUpdate = false;
        enableControls(isSimpleKeyframesActive());
    }

    function enableControls(enabled) {
        swivelSlider.enabled = tiltSlider.enabled = distanceSlider.enabled = enabled;
    }

    function updateSimpleKeyframes() {
        setControls();
        updateFilter(swivel, swivelSlider.value / degreesPerValue, swivelKeyframesButton, null);
        updateFilter(tilt, tiltSlider.value / degreesPerValue, tiltKeyframesButton, null);
        updateFilter(distance, distanceSlider.value / distancePerValue, distanceKeyframesButton, null);
    }

    keyframableParameters: [swivel, tilt, distance]
    startValues: [0, 0, 0]
    middleValues: [0, 0, 0]
    endValues: [0, 0, 0]
    width: 400
    height: 230
    Component.onCompleted: {
        if (filter.isNew) {
            filter.set(swivel, 0);
            filter.set(tilt, 0);
            filter.set(distance, 0);
            filter.set(specular, 0);
            filter.set(preview, 0);
            filter.set(draft, 0);
            filter.savePreset(preset.parameters);
        }
        setControls();
    }

    GridLayout {
        anchors.fill: parent
        anchors.margins: 8
        columns: 4

        Label {
            text: qsTr('Preset')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.Preset {
            id: preset

            parameters: [swivel, tilt, distance, specular, preview, draft]
            Layout.columnSpan: 3
            onBeforePresetLoaded: {
                resetSimpleKeyframes();
            }
            onPresetSelected: {
                setControls();
                initializeSimpleKeyframes();
            }
        }

        Label {
            text: qsTr('Swivel')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.SliderSpinner {
            id: swivelSlider

            minimumValue: -180
            maximumValue: 180
            stepSize: 0.01
            decimals: 2
            suffix: ' °'
            onValueChanged: updateFilter(swivel, value / degreesPerValue, swivelKeyframesButton, getPosition())
        }

        Shotcut.UndoButton {
            onClicked: swivelSlider.value = 0
        }

        Shotcut.KeyframesButton {
            id: swivelKeyframesButton

            onToggled: {
                enableControls(true);
                toggleKeyframes(checked, swivel, swivelSlider.value / degreesPerValue);
            }
        }

        Label {
            text: qsTr('Tilt')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.SliderSpinner {
            id: tiltSlider

            minimumValue: -180
            maximumValue: 180
            stepSize: 0.01
            decimals: 2
            suffix: ' °'
            onValueChanged: updateFilter(tilt, value / degreesPerValue, tiltKeyframesButton, getPosition())
        }

        Shotcut.UndoButton {
            onClicked: tiltSlider.value = 0
        }

        Shotcut.KeyframesButton {
            id: tiltKeyframesButton

            onToggled: {
                enableControls(true);
                toggleKeyframes(checked, tilt, tiltSlider.value / degreesPerValue);
            }
        }

        Label {
            text: qsTr('Distance to Image')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.SliderSpinner {
            id: distanceSlider

            minimumValue: 0
            maximumValue: 100
            stepSize: 0.1
            decimals: 1
            onValueChanged: updateFilter(distance, value / distancePerValue, distanceKeyframesButton, getPosition())
        }

        Shotcut.UndoButton {
            onClicked: distanceSlider.value = 0
        }

        Shotcut.KeyframesButton {
            id: distanceKeyframesButton

            onToggled: {
                enableControls(true);
                toggleKeyframes(checked, distance, distanceSlider.value / distancePerValue);
            }
        }

        Item {
            width: 1
        }

        CheckBox {
            id: specularCheckBox

            text: qsTr('Show Specular Highlight')
            Layout.columnSpan: 3
            onClicked: filter.set(specular, checked ? 1 : 0)
        }

        Item {
            width: 1
        }

        CheckBox {
            id: previewCheckBox

            text: qsTr('Draw Preview Wireframe')
            Layout.columnSpan: 3
            onClicked: filter.set(preview, checked ? 1 : 0)
        }

        Item {
            width: 1
        }

        CheckBox {
            id: draftCheckBox

            text: qsTr('Draft Quality')
            Layout.columnSpan: 3
            onClicked: filter.set(draft, checked ? 1 : 0)
        }

        Item {
            Layout.fillHeight: true
        }
    }

    Connections {
        function onChanged() {
            setControls();
        }

        function onInChanged() {
            updateSimpleKeyframes();
        }

        function onOutChanged() {
            updateSimpleKeyframes();
        }

        function onAnimateInChanged() {
            updateSimpleKeyframes();
        }

        function onAnimateOutChanged() {
            updateSimpleKeyframes();
        }

        function onPropertyChanged(name) {
            setControls();
        }

        target: filter
    }

    Connections {
        function onPositionChanged() {
            setControls();
        }

        target: producer
    }
}
