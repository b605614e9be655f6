// The gateway's set-up view: one sensor's parameter rows and address (/sensors/NAME/setup), and the line
// (/line and below every sensor's view): the search for sensors that are not configured, the polls by status
// and the line's frames live. Writes need the gateway's token (asked once, kept for the tab) and
// [http] writes = true. Everything comes from this gateway; every text is set with textContent.
"use strict";
(function () {
  const MostFrames = 300;

  const GroupTitles = {
    en: ["Carbon dioxide", "Air temperature and humidity", "Illuminance", "Soil moisture", "Soil temperature"],
    zh: ["二氧化碳参数", "温湿度参数", "光照度参数", "土壤水分参数", "土壤温度"],
  };
  const GroupOfRow = (row) => (row <= 6 ? 0 : row <= 8 ? 1 : row <= 10 ? 2 : row <= 17 ? 3 : 4);

  const Texts = {
    en: {
      title: "t7k5 gateway", allSensors: "All sensors", lineLink: "The line",
      tokenPrompt: "Writes need this gateway's token.", tokenSubmit: "Use",
      readAll: "Read all", parameters: "Parameters", write: "Write",
      colRow: "Row", colGroup: "Group", colCaption: "Caption", colKey: "Key", colRegister: "Register",
      colValue: "Value", colResult: "Result",
      addressTitle: "Address", newAddress: "New address (1–247)", changeAddress: "Change address",
      lineTitle: "The line", findTitle: "Sensors on the line", scanFrom: "From", scanTo: "to",
      findSensors: "Find sensors", pollsTitle: "Polls", colSensor: "Sensor", colStatus: "By status",
      colResponse: "Response time", framesTitle: "Frames", framesShow: "Show the line's frames live",
      colTime: "Time", colDirection: "Direction", colHex: "Bytes", colVerdict: "Verdict",
      sensorMeta: (a) => `address ${a}`,
      noSuchSensor: (n) => `This gateway has no sensor named ${n}.`,
      readOnly: "Writes are off on this gateway ([http] writes = false in its configuration): the values can be read, not written.",
      reading: "reading…", writing: "writing…", read: (n) => `${n} rows read`,
      readBack: (v) => `written, reads back ${v}`,
      failed: (why) => `failed: ${why}`,
      notNumber: "not a whole number",
      addressChanged: (a) => `now at address ${a}, proven by a read there`,
      addressTaken: (a, why) => `refused: ${why || `something answers at address ${a}`}`,
      lineMeta: (l) => `${l.port} · ${l.up ? "open" : "lost"} · queue ${l.queue_length} · in use ${Math.round(l.use * 100)} % · reopened ${l.reconnects}×`,
      scanning: (d, t) => `asked ${d} of ${t} addresses…`,
      scanDone: (d, n) => `asked ${d} addresses: ${n} answer`,
      scanNone: "no sweep yet",
      configured: "configured", notConfigured: "not in the configuration: add these lines to the file",
      copy: "Copy", copied: "copied", foundAt: (a) => `address ${a}`, newAddressFor: (a) => `New address for ${a}`,
      noise: (n) => `noise: ${n} bytes`, mean: (ms) => `mean ${ms.toFixed(1)} ms`, none: "–",
      gatewayLost: "The page has lost its connection to the gateway. Reconnecting…",
      tx: "sent", rx: "received", noiseDir: "noise",
    },
    zh: {
      title: "t7k5 网关", allSensors: "全部传感器", lineLink: "线路",
      tokenPrompt: "写入需要此网关的令牌。", tokenSubmit: "使用",
      readAll: "全部读取", parameters: "参数", write: "写入",
      colRow: "行", colGroup: "参数组", colCaption: "名称", colKey: "键", colRegister: "寄存器",
      colValue: "值", colResult: "结果",
      addressTitle: "地址", newAddress: "新地址（1–247）", changeAddress: "修改地址",
      lineTitle: "线路", findTitle: "线路上的传感器", scanFrom: "从", scanTo: "到",
      findSensors: "查找传感器", pollsTitle: "轮询", colSensor: "传感器", colStatus: "按状态",
      colResponse: "响应时间", framesTitle: "帧", framesShow: "实时显示线路上的帧",
      colTime: "时间", colDirection: "方向", colHex: "字节", colVerdict: "判定",
      sensorMeta: (a) => `地址 ${a}`,
      noSuchSensor: (n) => `此网关没有名为 ${n} 的传感器。`,
      readOnly: "此网关的写入已关闭（配置中 [http] writes = false）：只能读取，不能写入。",
      reading: "读取中…", writing: "写入中…", read: (n) => `已读取 ${n} 行`,
      readBack: (v) => `已写入，读回 ${v}`,
      failed: (why) => `失败：${why}`,
      notNumber: "不是整数",
      addressChanged: (a) => `已改为地址 ${a}，并已在新地址读取确认`,
      addressTaken: (a, why) => `拒绝：${why || `地址 ${a} 已有设备应答`}`,
      lineMeta: (l) => `${l.port} · ${l.up ? "已打开" : "已断开"} · 队列 ${l.queue_length} · 占用 ${Math.round(l.use * 100)} % · 重新打开 ${l.reconnects} 次`,
      scanning: (d, t) => `已询问 ${t} 个地址中的 ${d} 个…`,
      scanDone: (d, n) => `已询问 ${d} 个地址：${n} 个应答`,
      scanNone: "尚未查找",
      configured: "已配置", notConfigured: "不在配置中：请将以下内容加入配置文件",
      copy: "复制", copied: "已复制", foundAt: (a) => `地址 ${a}`, newAddressFor: (a) => `地址 ${a} 的新地址`,
      noise: (n) => `噪声：${n} 字节`, mean: (ms) => `平均 ${ms.toFixed(1)} ms`, none: "–",
      gatewayLost: "页面与网关的连接已断开，正在重新连接……",
      tx: "发送", rx: "接收", noiseDir: "噪声",
    },
  };

  const path = location.pathname.match(/^\/sensors\/([^/]+)\/setup$/);
  const state = {
    lang: chooseLanguage(),
    sensorName: path ? decodeURIComponent(path[1]) : null,
    sensor: null,
    writes: false,
    token: sessionStorage.getItem("t7k5-token") || "",
    rows: new Map(), // row -> { tr, input, result, reading }
    scan: null,
    line: null,
    noise: 0,
    framesOn: false,
    stream: null,
    retryMs: 1000,
    streamUp: true,
    pendingWrite: null, // what waits for the token
  };

  function chooseLanguage() {
    const chosen = localStorage.getItem("t7k5-lang");
    if (chosen === "en" || chosen === "zh") return chosen;
    const languages = navigator.languages && navigator.languages.length ? navigator.languages : [navigator.language];
    return languages.some((l) => (l || "").toLowerCase().startsWith("zh")) ? "zh" : "en";
  }

  function t(key, ...args) {
    const text = Texts[state.lang][key];
    return typeof text === "function" ? text(...args) : text;
  }

  function el(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = String(text);
    return node;
  }

  function headers(json) {
    const h = state.token ? { Authorization: `Bearer ${state.token}` } : {};
    if (json) h["Content-Type"] = "application/json";
    return h;
  }

  // A request to this gateway: { status, body } whatever the status; body is the JSON or null.
  async function call(method, url, body) {
    const response = await fetch(url, {
      method, headers: headers(body !== undefined), cache: "no-store", credentials: "omit",
      body: body !== undefined ? JSON.stringify(body) : undefined,
    });
    let json = null;
    try { json = await response.json(); } catch (e) { json = null; }
    return { status: response.status, body: json };
  }

  function errorText(answer) {
    return answer.body && answer.body.error ? answer.body.error : `HTTP ${answer.status}`;
  }

  function setResult(node, ok, text) {
    node.className = "result " + (ok ? "ok" : "bad");
    node.textContent = text;
    node.dataset.outcome = ok ? "ok" : "failed";
  }

  // The token: asked once in the tab (sessionStorage keeps it), asked again when the gateway refuses it.
  function askToken(then) {
    state.pendingWrite = then || null;
    const form = document.getElementById("token-form");
    form.hidden = false;
    document.getElementById("token").focus();
  }

  // A write: with the token, or once it has been given.
  async function withToken(action) {
    if (!state.token) { askToken(action); return; }
    const answer = await action();
    if (answer && answer.status === 401) {
      state.token = "";
      sessionStorage.removeItem("t7k5-token");
      askToken(action);
    }
  }

  function renderTexts() {
    document.documentElement.lang = state.lang === "zh" ? "zh-CN" : "en";
    document.querySelectorAll("[data-text]").forEach((node) => { node.textContent = t(node.dataset.text); });
    document.querySelectorAll("[data-lang]").forEach((button) => {
      button.setAttribute("aria-pressed", String(button.dataset.lang === state.lang));
    });
    document.getElementById("parameters").setAttribute("aria-label", t("parameters"));
    document.title = state.sensorName ? `${state.sensorName} · ${t("title")}` : `${t("lineTitle")} · ${t("title")}`;
    for (const entry of state.rows.values()) {
      entry.group.textContent = GroupTitles[state.lang][GroupOfRow(entry.row)];
      entry.button.textContent = t("write");
    }
    renderReadOnly();
    renderSensorMeta();
    renderLine();
    renderScan();
    renderBanner();
  }

  function renderBanner() {
    const banner = document.getElementById("banner");
    const text = !state.streamUp ? t("gatewayLost") : state.sensorName && state.sensor === undefined
      ? t("noSuchSensor", state.sensorName) : "";
    banner.hidden = !text;
    banner.textContent = text;
  }

  function renderReadOnly() {
    const note = document.getElementById("read-only");
    note.hidden = state.writes;
    note.textContent = t("readOnly");
    document.querySelectorAll("[data-writes]").forEach((node) => { node.disabled = !state.writes; });
  }

  function renderSensorMeta() {
    if (!state.sensor) return;
    document.getElementById("sensor-name").textContent = state.sensor.name;
    document.getElementById("sensor-meta").textContent = t("sensorMeta", state.sensor.address);
  }

  // The table's 25 rows, made once; the values filled by "Read all".
  function buildRows() {
    const body = document.querySelector("#parameters tbody");
    for (let row = 0; row < 25; row++) {
      const tr = el("tr");
      tr.dataset.row = String(row);
      if (row < 7) tr.classList.add("param-hidden-group");
      const number = el("td", "row", row);
      const group = el("td", "group");
      const caption = el("td", "caption");
      const key = el("td", "key");
      const register = el("td", "register", row + 6);
      const valueCell = el("td", "value-cell");
      const input = el("input");
      input.type = "text";
      input.inputMode = "numeric";
      input.autocomplete = "off";
      const button = el("button", "", t("write"));
      button.type = "button";
      button.dataset.writes = "";
      valueCell.append(input, " ", button);
      const resultCell = el("td", "result-cell");
      const result = el("span", "result");
      result.setAttribute("role", "status");
      resultCell.append(result);
      tr.append(number, group, caption, key, register, valueCell, resultCell);
      body.append(tr);
      const entry = { row, tr, group, caption, key, input, button, result };
      state.rows.set(row, entry);
      button.addEventListener("click", () => writeRow(entry));
      input.addEventListener("keydown", (event) => { if (event.key === "Enter") writeRow(entry); });
    }
  }

  function fillRow(entry, reading) {
    entry.reading = reading;
    entry.caption.textContent = reading.caption;
    entry.key.textContent = reading.key;
    entry.input.setAttribute("aria-label", reading.key);
    entry.input.name = reading.key;
    entry.input.value = String(reading.value);
    entry.tr.dataset.key = reading.key;
    entry.tr.dataset.value = String(reading.value);
  }

  async function readAll() {
    const result = document.getElementById("read-all-result");
    result.className = "result";
    result.textContent = t("reading");
    const answer = await call("GET", `/api/sensors/${encodeURIComponent(state.sensorName)}/parameters`);
    if (answer.status === 401) { askToken(readAll); return; }
    if (answer.status !== 200 || !Array.isArray(answer.body)) {
      setResult(result, false, t("failed", errorText(answer)));
      return;
    }
    for (const reading of answer.body) {
      const entry = state.rows.get(reading.row);
      if (entry) fillRow(entry, reading);
    }
    setResult(result, true, t("read", answer.body.length));
  }

  function writeRow(entry) {
    const text = entry.input.value.trim();
    if (!/^-?\d+$/.test(text)) {
      setResult(entry.result, false, t("failed", t("notNumber")));
      return;
    }
    const key = entry.reading ? entry.reading.key : String(entry.row);
    return withToken(async () => {
      entry.result.className = "result";
      entry.result.textContent = t("writing");
      const answer = await call("PUT",
        `/api/sensors/${encodeURIComponent(state.sensorName)}/parameters/${encodeURIComponent(key)}`,
        { value: Number(text) });
      if (answer.status === 200 && answer.body) {
        fillRow(entry, answer.body);
        setResult(entry.result, true, t("readBack", answer.body.value));
      } else if (answer.status !== 401) {
        setResult(entry.result, false, t("failed", errorText(answer)));
      }
      return answer;
    });
  }

  // The address of this sensor, or of a device found on the line.
  function changeAddress(url, text, result, done) {
    const address = text.trim();
    if (!/^\d+$/.test(address) || Number(address) < 1 || Number(address) > 247) {
      setResult(result, false, t("failed", t("newAddress")));
      return;
    }
    return withToken(async () => {
      result.className = "result";
      result.textContent = t("writing");
      const answer = await call("PUT", url, { address: Number(address) });
      if (answer.status === 200) {
        setResult(result, true, t("addressChanged", address));
        if (done) done(Number(address));
      } else if (answer.status === 409) {
        setResult(result, false, t("addressTaken", address, answer.body && answer.body.error));
      } else if (answer.status !== 401) {
        setResult(result, false, t("failed", errorText(answer)));
      }
      return answer;
    });
  }

  function renderLine() {
    if (!state.line) return;
    document.getElementById("line-meta").textContent = t("lineMeta", state.line);
    document.getElementById("noise").textContent = t("noise", state.line.noise_bytes);
    const body = document.querySelector("#polls tbody");
    body.replaceChildren();
    for (const sensor of state.line.sensors) {
      const tr = el("tr");
      tr.dataset.sensor = sensor.name;
      const statuses = Object.entries(sensor.polls).map(([status, n]) => `${status} ${n}`).join(", ");
      tr.append(el("td", "", sensor.name), el("td", "", statuses || t("none")),
        el("td", "", typeof sensor.response_ms_mean === "number" ? t("mean", sensor.response_ms_mean) : t("none")));
      body.append(tr);
    }
  }

  async function loadLine() {
    const answer = await call("GET", "/api/line");
    if (answer.status === 200 && answer.body) {
      state.line = answer.body;
      state.noise = answer.body.noise_bytes;
      renderLine();
    }
  }

  function renderScan() {
    const scan = state.scan;
    const progress = document.getElementById("scan-progress");
    const text = document.getElementById("scan-text");
    const list = document.getElementById("found");
    document.getElementById("scan-start").disabled = !state.writes || !!(scan && scan.running);
    if (!scan || !scan.total) {
      progress.hidden = true;
      text.textContent = t("scanNone");
      list.replaceChildren();
      return;
    }
    progress.hidden = false;
    progress.max = scan.total;
    progress.value = scan.done;
    text.textContent = (scan.running ? t("scanning", scan.done, scan.total) : t("scanDone", scan.done, scan.found.length)) +
      (scan.error ? ` · ${scan.error}` : "");
    list.dataset.running = String(scan.running);
    list.replaceChildren();
    for (const found of scan.found) {
      const item = el("li");
      item.dataset.address = String(found.address);
      item.dataset.configured = String(found.configured);
      item.append(el("strong", "", t("foundAt", found.address)), " · ",
        el("span", "", found.configured ? t("configured") : t("notConfigured")));
      if (!found.configured) {
        const toml = el("pre", "toml", found.toml);
        const copy = el("button", "", t("copy"));
        copy.type = "button";
        copy.addEventListener("click", async () => {
          try {
            await navigator.clipboard.writeText(found.toml);
            copy.textContent = t("copied");
          } catch (e) {
            // Without the clipboard (a page not on https or localhost): the lines selected, to copy by hand.
            const range = document.createRange();
            range.selectNodeContents(toml);
            const selection = window.getSelection();
            selection.removeAllRanges();
            selection.addRange(range);
          }
        });
        const form = el("form", "inline-form");
        const input = el("input");
        input.type = "text";
        input.inputMode = "numeric";
        input.size = 5;
        input.setAttribute("aria-label", t("newAddressFor", found.address));
        const change = el("button", "", t("changeAddress"));
        change.type = "submit";
        change.dataset.writes = "";
        change.disabled = !state.writes;
        const result = el("span", "result");
        result.setAttribute("role", "status");
        form.append(input, change, result);
        form.addEventListener("submit", (event) => {
          event.preventDefault();
          changeAddress(`/api/line/devices/${found.address}/address`, input.value, result);
        });
        item.append(toml, copy, form);
      }
      list.append(item);
    }
  }

  async function loadScan() {
    const answer = await call("GET", "/api/line/scan");
    if (answer.status === 200 && answer.body) {
      state.scan = answer.body;
      renderScan();
    }
  }

  function startScan(event) {
    event.preventDefault();
    const from = Number(document.getElementById("scan-from").value);
    const to = Number(document.getElementById("scan-to").value);
    return withToken(async () => {
      const answer = await call("POST", "/api/line/scan", { from, to });
      if (answer.status === 202 || answer.status === 200) {
        if (answer.body) { state.scan = answer.body; renderScan(); }
      } else if (answer.status !== 401) {
        document.getElementById("scan-text").textContent = t("failed", errorText(answer));
      }
      return answer;
    });
  }

  function addFrame(frame) {
    const body = document.querySelector("#frames tbody");
    const tr = el("tr");
    tr.dataset.direction = frame.direction;
    const direction = frame.direction === "tx" ? t("tx") : frame.direction === "rx" ? t("rx") : t("noiseDir");
    tr.append(el("td", "", frame.time.slice(11, 23)), el("td", "", direction), el("td", "hex", frame.hex),
      el("td", "", frame.verdict || ""));
    body.prepend(tr);
    while (body.rows.length > MostFrames) body.deleteRow(body.rows.length - 1);
  }

  function onMessage(event) {
    const message = JSON.parse(event.data);
    if (message.type === "scan") {
      state.scan = message.scan;
      renderScan();
    } else if (message.type === "frame") {
      if (message.direction === "noise" && state.line) {
        state.line.noise_bytes += message.bytes || 0;
        document.getElementById("noise").textContent = t("noise", state.line.noise_bytes);
      }
      if (state.framesOn) addFrame(message);
    } else if (message.type === "reading" && state.line) {
      const sensor = state.line.sensors.find((s) => s.name === message.sensor);
      if (sensor) {
        sensor.polls[message.reading.status] = (sensor.polls[message.reading.status] || 0) + 1;
        renderLine();
      }
    }
  }

  // The stream (?frames=1 asks for the line's frames too), read until it ends or is lost; then it is tried
  // again with a growing pause unless a newer stream took over.
  async function connect() {
    const controller = new AbortController();
    state.stream = controller;
    await T7k5Stream.read(state.framesOn ? "/api/stream?frames=1" : "/api/stream", headers(false), controller, {
      answered() {},
      up() {
        state.streamUp = true;
        state.retryMs = 1000;
        renderBanner();
        loadLine().catch(() => {});
        loadScan().catch(() => {});
      },
      data(text) {
        onMessage({ data: text });
      },
    });
    if (state.stream !== controller) return;
    state.streamUp = false;
    renderBanner();
    setTimeout(connect, state.retryMs);
    state.retryMs = Math.min(state.retryMs * 2, 10000);
  }

  // Another stream, with or without the frames: the old one ends once the new one is asked for.
  function reconnect() {
    const old = state.stream;
    connect();
    if (old) old.abort();
  }

  async function load() {
    const answer = await call("GET", "/api/sensors");
    if (answer.status === 401) { askToken(load); return; }
    if (answer.status !== 200 || !answer.body) return;
    state.writes = !!answer.body.writes;
    if (state.sensorName) {
      state.sensor = answer.body.sensors.find((s) => s.name === state.sensorName);
      document.getElementById("sensor").hidden = !state.sensor;
    }
    renderTexts();
    if (state.sensor) await readAll();
  }

  function start() {
    document.querySelectorAll("[data-lang]").forEach((button) => {
      button.addEventListener("click", () => {
        state.lang = button.dataset.lang;
        localStorage.setItem("t7k5-lang", state.lang);
        renderTexts();
      });
    });
    document.getElementById("token-form").addEventListener("submit", (event) => {
      event.preventDefault();
      state.token = document.getElementById("token").value.trim();
      sessionStorage.setItem("t7k5-token", state.token);
      document.getElementById("token-form").hidden = true;
      if (!state.streamUp) reconnect();
      const then = state.pendingWrite;
      state.pendingWrite = null;
      if (then) withToken(then);
    });
    document.getElementById("read-all").addEventListener("click", () => readAll());
    document.getElementById("address-form").addEventListener("submit", (event) => {
      event.preventDefault();
      changeAddress(`/api/sensors/${encodeURIComponent(state.sensorName)}/address`,
        document.getElementById("new-address").value, document.getElementById("address-result"),
        (address) => { if (state.sensor) { state.sensor.address = address; renderSensorMeta(); } });
    });
    document.getElementById("scan-form").addEventListener("submit", startScan);
    document.getElementById("frames-on").addEventListener("change", (event) => {
      state.framesOn = event.target.checked;
      reconnect();
    });
    document.querySelector("#address-form button").dataset.writes = "";
    buildRows();
    renderTexts();
    load().catch(() => {});
    connect();
  }

  start();
})();
