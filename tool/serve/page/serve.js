// The preview page: controls built from the effect's own parameter
// definitions, renders through the plug-in on every change. Text from the
// server or the user only ever goes into text nodes.
'use strict';

(() => {
  const $ = (id) => document.getElementById(id);

  // An element with properties and children; strings become text nodes.
  const el = (tag, props = {}, ...children) => {
    const node = document.createElement(tag);
    for (const [key, value] of Object.entries(props)) {
      if (key === 'class') node.className = value;
      else if (key.startsWith('data-') || key.startsWith('aria-')) node.setAttribute(key, value);
      else node[key] = value;
    }
    node.append(...children);
    return node;
  };

  const client = Array.from(crypto.getRandomValues(new Uint8Array(8)),
    (b) => b.toString(16).padStart(2, '0')).join('');

  let info = null;  // what GET /params said
  const values = {};  // key -> text (numbers) or boolean (checkboxes)
  const inputs = {};  // key -> {set(value)} to show a value in the controls
  let layerName = null;  // the uploaded file's name, for the command line
  let gen = 0;  // settings generation: every change counts one up
  const shown = { gen: -1, kind: '', url: null };
  const lanes = {
    preview: { busy: false, pending: null },
    picture: { controller: null },
  };

  // ---- numbers --------------------------------------------------------------

  const decimals = (precision) => Math.max(0, Math.min(6, precision | 0));
  const formatNumber = (n, precision) => String(Number(n.toFixed(decimals(precision))));
  const parseNumber = (text) => {
    const t = text.trim();
    return /^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/.test(t) ? Number(t) : NaN;
  };
  const clamp = (n, lo, hi) => Math.min(hi, Math.max(lo, n));

  // ---- controls ------------------------------------------------------------

  const controlId = (p) => `param-${p.key}`;

  // What is wrong with a number field's text; '' when it is a good value.
  function numberProblem(p, text, min, max) {
    if (text.trim() === '') return `${p.label}: enter a number`;
    const n = parseNumber(text);
    if (!Number.isFinite(n)) return `${p.label}: '${text.trim()}' is not a number`;
    if ((min !== null && n < min) || (max !== null && n > max)) {
      return `${p.label} accepts ${min} to ${max}`;
    }
    return '';
  }

  // A text field for a number: what is typed is checked as it is, and
  // anything but a good value leaves the control at its last good value
  // with a message saying why (the field shows that value again once left).
  // The returned node holds the field and its message.
  function numberInput(p, min, max, step, onValue) {
    const input = el('input', {
      type: 'text', id: controlId(p), inputMode: 'decimal', autocomplete: 'off',
      spellcheck: false, 'data-step': String(step),
    });
    if (min !== null) input.setAttribute('min', String(min));
    if (max !== null) input.setAttribute('max', String(max));
    const note = el('span', { class: 'field-note', id: `${controlId(p)}-note`, role: 'status' });
    input.setAttribute('aria-describedby', note.id);
    input.addEventListener('input', () => {
      const problem = numberProblem(p, input.value, min, max);
      input.setAttribute('aria-invalid', problem ? 'true' : 'false');
      note.textContent = problem ? `${problem}; kept ${values[p.key]}` : '';
      if (!problem) onValue(String(parseNumber(input.value)), 'number');
    });
    input.addEventListener('blur', () => {
      if (input.getAttribute('aria-invalid') !== 'true') return;
      input.value = values[p.key];
      input.setAttribute('aria-invalid', 'false');
    });
    return { input, note, clear: () => { note.textContent = ''; } };
  }

  // A dial: drag or click to point it; 0 degrees is up, clockwise positive.
  function dial(p, onValue) {
    const needle = el('div', { class: 'needle' });
    const node = el('div', {
      class: 'dial', role: 'presentation', title: `Drag to turn ${p.label}`,
    }, needle);
    const angleAt = (event) => {
      const r = node.getBoundingClientRect();
      const x = event.clientX - (r.left + r.width / 2);
      const y = event.clientY - (r.top + r.height / 2);
      return Math.round(Math.atan2(x, -y) * 180 / Math.PI);
    };
    node.addEventListener('pointerdown', (event) => {
      node.setPointerCapture(event.pointerId);
      onValue(String(angleAt(event)), 'dial');
    });
    node.addEventListener('pointermove', (event) => {
      if (node.hasPointerCapture(event.pointerId)) onValue(String(angleAt(event)), 'dial');
    });
    return { node, set: (deg) => { needle.style.transform = `rotate(${deg}deg)`; } };
  }

  function angleControl(p) {
    const step = 0.1;
    const range = el('input', {
      type: 'range', min: '-180', max: '180', step: String(step),
      'aria-label': `${p.label} (degrees)`,
    });
    const change = (text, from) => {
      values[p.key] = text;
      if (from !== 'number') field.clear();
      const n = Number(text);
      if (from !== 'range') range.value = String(clamp(n, -180, 180));
      if (from !== 'number') number.value = text;
      knob.set(n);
      refresh();
    };
    const field = numberInput(p, null, null, step, change);
    const number = field.input;
    const knob = dial(p, change);
    range.addEventListener('input', () => change(range.value, 'range'));
    inputs[p.key] = {
      set: (text) => {
        range.value = String(clamp(Number(text), -180, 180));
        number.value = text;
        number.setAttribute('aria-invalid', 'false');
        field.clear();
        knob.set(Number(text));
      },
    };
    return el('div', { class: 'control' },
      el('label', { htmlFor: controlId(p) }, p.label),
      el('div', { class: 'row' }, knob.node, range,
        el('span', { class: 'number' }, number, el('span', { class: 'unit' }, '°'))),
      field.note);
  }

  function sliderControl(p) {
    const step = 10 ** -decimals(p.precision);
    const range = el('input', {
      type: 'range', min: String(p.sliderMin), max: String(p.sliderMax), step: String(step),
      'aria-label': `${p.label} (slider)`,
    });
    const change = (text, from) => {
      values[p.key] = text;
      if (from !== 'number') field.clear();
      if (from !== 'range') range.value = text;
      if (from !== 'number') number.value = text;
      refresh();
    };
    const field = numberInput(p, p.acceptedMin, p.acceptedMax, step, change);
    const number = field.input;
    range.addEventListener('input', () => change(formatNumber(Number(range.value), p.precision), 'range'));
    inputs[p.key] = {
      set: (text) => {
        range.value = text;
        number.value = text;
        number.setAttribute('aria-invalid', 'false');
        field.clear();
      },
    };
    return el('div', { class: 'control' },
      el('label', { htmlFor: controlId(p) }, p.label),
      el('div', { class: 'row' }, range, el('span', { class: 'number' }, number, el('span', { class: 'unit' }))),
      field.note,
      el('p', { class: 'hint' },
        `Slider ${p.sliderMin} to ${p.sliderMax}; accepts ${p.acceptedMin} to ${p.acceptedMax}`));
  }

  function checkboxControl(p) {
    const box = el('input', { type: 'checkbox', id: controlId(p) });
    box.addEventListener('change', () => {
      values[p.key] = box.checked;
      refresh();
    });
    inputs[p.key] = { set: (on) => { box.checked = on; } };
    return el('div', { class: 'control' },
      el('span', { class: 'label' }, p.label),
      el('div', { class: 'row' }, box, el('label', { htmlFor: controlId(p), class: 'inline' }, p.text)));
  }

  const builders = { angle: angleControl, slider: sliderControl, checkbox: checkboxControl };

  function defaultOf(p) {
    return p.type === 'checkbox' ? Boolean(p.default) : String(p.default);
  }

  function buildControls() {
    const box = $('effect-controls');
    box.replaceChildren();
    for (const p of info.params) {
      const build = builders[p.type];
      if (!build) continue;
      box.append(build(p));
      values[p.key] = defaultOf(p);
      inputs[p.key].set(values[p.key]);
    }
  }

  function resetControls() {
    for (const p of info.params) {
      values[p.key] = defaultOf(p);
      inputs[p.key]?.set(values[p.key]);
    }
    refresh();
  }

  // ---- host settings --------------------------------------------------------

  // Written as `orvane render` takes them: --downsample 1/N, --background.
  const host = () => ({
    quality: $('quality').value,
    downsample: $('downsample').value,
    background: $('fill').checked ? $('colour').value : 'transparent',
  });
  const factorOf = (downsample) => Number(downsample.split('/')[1]) || 1;

  // ---- requests --------------------------------------------------------------

  // The settings as `orvane render` takes them: the file for download.
  function fileQuery() {
    const q = new URLSearchParams();
    for (const p of info.params) {
      const v = values[p.key];
      q.set(p.key, p.type === 'checkbox' ? (v ? '1' : '0') : v);
    }
    const h = host();
    q.set('quality', h.quality);
    q.set('downsample', h.downsample);
    q.set('background', h.background);
    return q;
  }

  // What the screen shows of the layer's pixels, as layout() places it.
  function displayScale() {
    const view = $('view').getBoundingClientRect();
    const bar = $('bar').getBoundingClientRect().height;
    const { width, height } = info.layer;
    return Math.min(1, (view.width * 0.7) / width, ((view.height - bar) * 0.7) / height);
  }

  // The live pictures are rendered no larger than the screen shows them
  // (a host's reduced resolution, by halves) and cross loopback stored, not
  // compressed: the finished file is only made for the download.
  function liveFactor() {
    const asked = factorOf(host().downsample);
    const shown = displayScale() * (window.devicePixelRatio || 1);
    let factor = asked;
    while (factor * 2 <= 64 && shown * factor * 2 <= 1) factor *= 2;
    return factor;
  }

  function query(kind, seq) {
    const q = fileQuery();
    if (kind === 'preview') {
      q.set('preview', '1');
      q.set('quality', 'draft');
    }
    q.set('downsample', `1/${liveFactor()}`);
    q.set('png', 'stored');
    q.set('lane', kind);
    q.set('client', client);
    q.set('seq', String(seq));
    return q;
  }

  function setStatus(text, isError = false) {
    const status = $('status');
    status.textContent = text;
    status.classList.toggle('error', isError);
  }

  async function fetchFrame(kind, g, signal) {
    const started = performance.now();
    try {
      const q = query(kind, g);
      const download = `/render?${fileQuery()}`;
      const response = await fetch(`/render?${q}`, { signal, cache: 'no-store' });
      if (response.status === 409) return;  // a newer request of this lane came first
      if (!response.ok) {
        const message = (await response.text()).trim();
        if (g === gen) setStatus(message || `render failed (${response.status})`, true);
        return;
      }
      const frame = {
        kind, gen: g, downsample: factorOf(q.get('downsample')),
        originX: Number(response.headers.get('X-Orvane-Origin-X')),
        originY: Number(response.headers.get('X-Orvane-Origin-Y')),
        blob: await response.blob(),
        ms: Math.round(performance.now() - started),
        download,
      };
      await show(frame);
    } catch (error) {
      if (error.name !== 'AbortError' && g === gen) setStatus(`render failed: ${error.message}`, true);
    }
  }

  // Newer settings win; for the same settings the picture wins over the wireframe.
  const wanted = (kind, g) => g > shown.gen || (g === shown.gen && kind === 'picture' && shown.kind !== 'picture');

  async function show(frame) {
    if (!wanted(frame.kind, frame.gen)) return;
    const url = URL.createObjectURL(frame.blob);
    const probe = new Image();
    probe.src = url;
    try {
      await probe.decode();
    } catch {
      URL.revokeObjectURL(url);
      return;
    }
    if (!wanted(frame.kind, frame.gen)) {
      URL.revokeObjectURL(url);
      return;
    }
    const old = shown.url;
    Object.assign(shown, { gen: frame.gen, kind: frame.kind, url });
    Object.assign(geometry, {
      width: probe.naturalWidth, height: probe.naturalHeight,
      originX: frame.originX, originY: frame.originY, downsample: frame.downsample,
    });
    const picture = $('picture');
    picture.src = url;
    picture.dataset.kind = frame.kind;
    picture.dataset.downsample = String(frame.downsample);
    layout();
    if (frame.kind === 'picture') {
      const link = $('download');
      link.href = frame.download;
      link.setAttribute('aria-disabled', 'false');
    }
    if (old) URL.revokeObjectURL(old);
    const view = $('view');
    view.dataset.shownGen = String(frame.gen);
    view.dataset.shownKind = frame.kind;
    const what = frame.kind === 'picture' ? 'picture' : 'wireframe';
    const reduced = frame.downsample !== factorOf(host().downsample)
      ? ` (at 1/${frame.downsample} for the screen)` : '';
    setStatus(`${what}: ${geometry.width} × ${geometry.height} px${reduced}, layer origin at ` +
      `(${frame.originX}, ${frame.originY}), ${frame.ms} ms`);
  }

  // The wireframe lane keeps one request going and sends the newest next.
  function sendPreview(g) {
    const lane = lanes.preview;
    if (lane.busy) {
      lane.pending = g;
      return;
    }
    lane.busy = true;
    fetchFrame('preview', g).finally(() => {
      lane.busy = false;
      const next = lane.pending;
      lane.pending = null;
      if (next !== null && next === gen) sendPreview(next);
    });
  }

  // The picture lane drops what it asked for before.
  function sendPicture(g) {
    const lane = lanes.picture;
    lane.controller?.abort();
    lane.controller = new AbortController();
    fetchFrame('picture', g, lane.controller.signal);
  }

  function refresh() {
    gen += 1;
    $('view').dataset.gen = String(gen);
    showCommand();
    if (!values.preview) sendPreview(gen);
    sendPicture(gen);
  }

  // ---- placing the picture ---------------------------------------------------

  const geometry = { width: 0, height: 0, originX: 0, originY: 0, downsample: 1 };

  // The layer's frame stays put; the output sits where its origin says.
  function layout() {
    if (!info) return;
    const { width: lw, height: lh } = info.layer;
    const scale = displayScale();
    const stage = $('stage');
    stage.style.width = `${lw * scale}px`;
    stage.style.height = `${lh * scale}px`;
    const f = geometry.downsample * scale;
    const picture = $('picture');
    picture.style.left = `${-geometry.originX * f}px`;
    picture.style.top = `${-geometry.originY * f}px`;
    picture.style.width = `${geometry.width * f}px`;
    picture.style.height = `${geometry.height * f}px`;
  }

  // ---- the command line --------------------------------------------------------

  const shellWord = (word) => (/^[A-Za-z0-9_/.,:=@%+-]+$/.test(word) ? word : `'${word.replace(/'/g, "'\\''")}'`);

  // The command line as groups of words that stay on one line: an option
  // with its value, the command, a file name.
  function commandLine() {
    const accepts = new Set(info.renderOptions);
    const groups = [['orvane']];
    for (let i = 0; i < info.globalArguments.length; i += 2) {
      groups.push(info.globalArguments.slice(i, i + 2));
    }
    groups.push(['render']);
    const missing = [];
    const input = layerName ?? (info.layer.uploaded ? 'PICTURE' : info.input);
    if (input) groups.push([input]);
    groups.push(['-o', 'orvane.png']);
    for (const p of info.params) {
      const v = values[p.key];
      const isDefault = p.type === 'checkbox' ? v === Boolean(p.default) : Number(v) === Number(p.default);
      if (isDefault) continue;
      if (!accepts.has(p.option) || (p.type === 'checkbox' && !v)) missing.push(p.label);
      else if (p.type === 'checkbox') groups.push([p.option]);
      else groups.push([p.option, v]);
    }
    const h = host();
    const hostOption = (option, value, fallback, what) => {
      if (value === fallback) return;
      if (accepts.has(option)) groups.push([option, value]);
      else missing.push(what);
    };
    hostOption('--quality', h.quality, 'high', 'quality');
    hostOption('--downsample', h.downsample, '1/1', 'resolution');
    hostOption('--background', h.background, 'transparent', 'background colour');
    return { groups, missing };
  }

  // Lines break at the spaces between groups, never inside an option.
  function showCommand() {
    const { groups, missing } = commandLine();
    const parts = [];
    for (const group of groups) {
      if (parts.length) parts.push(' ');
      const option = group[0].startsWith('-');
      parts.push(el('span', { class: option ? 'word option' : 'word' }, group.map(shellWord).join(' ')));
    }
    $('command').replaceChildren(...parts);
    $('command-note').textContent = missing.length
      ? `orvane render has no option for: ${missing.join(', ')}.`
      : '';
  }

  // ---- the layer -----------------------------------------------------------------

  function showLayer() {
    const { width, height, uploaded } = info.layer;
    const what = uploaded ? (layerName ?? 'an uploaded picture') : (info.input || 'the built-in sample card');
    $('layer-info').textContent = `${what}, ${width} × ${height} px`;
    $('reset-layer').textContent = info.input ? 'Use the starting picture' : 'Use the sample card';
    $('reset-layer').disabled = !uploaded;
  }

  async function postLayer(path, body, type) {
    const options = { method: 'POST' };
    if (body) Object.assign(options, { body, headers: { 'Content-Type': type } });
    const response = await fetch(path, options);
    if (!response.ok) throw new Error((await response.text()).trim() || `failed (${response.status})`);
    info.layer = await response.json();
  }

  async function upload(file) {
    if (!file) return;
    if (!['image/png', 'image/jpeg'].includes(file.type)) {
      setStatus(`${file.name}: open a PNG or JPEG picture`, true);
      return;
    }
    if (file.size > info.limits.uploadBytes) {
      setStatus(`${file.name}: larger than ${info.limits.uploadBytes} bytes`, true);
      return;
    }
    try {
      await postLayer('/layer', file, file.type);
      layerName = file.name;
    } catch (error) {
      setStatus(`${file.name}: ${error.message}`, true);
      return;
    }
    showLayer();
    refresh();
  }

  async function resetLayer() {
    try {
      await postLayer('/layer/reset');
    } catch (error) {
      setStatus(error.message, true);
      return;
    }
    layerName = null;
    showLayer();
    refresh();
  }

  // ---- start ------------------------------------------------------------------------

  async function start() {
    const response = await fetch('/params', { cache: 'no-store' });
    if (!response.ok) throw new Error(`the server answered ${response.status}`);
    info = await response.json();
    buildControls();
    showLayer();
    for (const id of ['quality', 'downsample', 'fill', 'colour']) $(id).addEventListener('input', refresh);
    $('reset-controls').addEventListener('click', resetControls);
    $('upload').addEventListener('change', (event) => {
      upload(event.target.files[0]);
      event.target.value = '';
    });
    $('reset-layer').addEventListener('click', resetLayer);
    $('copy').addEventListener('click', () => navigator.clipboard?.writeText($('command').textContent));
    new ResizeObserver(layout).observe($('view'));
    document.body.dataset.ready = 'true';
    refresh();
  }

  start().catch((error) => setStatus(`cannot load the effect's controls: ${error.message}`, true));
})();
