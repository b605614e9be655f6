// The gateway's page: one card a sensor with its five values and their trends, kept live by the reading
// stream. Everything comes from this gateway (the API, the stream and the chart library it serves).
"use strict";
(function () {
  const TrendHours = 6;

  // Channel order as the API names the values; decimals as the desktop window shows them.
  const Values = [
    { key: "air_temperature_c", decimals: 2, color: "#c0392b" },
    { key: "air_humidity_rh", decimals: 2, color: "#2471a3" },
    { key: "illuminance_x10lx", decimals: 0, color: "#b7950b" },
    { key: "soil_temperature_c", decimals: 2, color: "#873600" },
    { key: "soil_moisture_pct", decimals: 2, color: "#117a65" },
  ];

  const Texts = {
    en: {
      title: "t7k5 gateway",
      air_temperature_c: "Air temperature", air_humidity_rh: "Air humidity", illuminance_x10lx: "Illuminance",
      soil_temperature_c: "Soil temperature", soil_moisture_pct: "Soil moisture",
      unit_air_temperature_c: "°C", unit_air_humidity_rh: "%RH", unit_illuminance_x10lx: "×10 lx",
      unit_soil_temperature_c: "°C", unit_soil_moisture_pct: "%",
      address: (a) => `address ${a}`,
      online: "online", offline: "offline", waiting: "waiting",
      lastPoll: (s) => `last poll: ${s}`,
      age: (s) => s < 60 ? `${s} s ago` : s < 3600 ? `${Math.floor(s / 60)} min ago` : `${Math.floor(s / 3600)} h ago`,
      reading: (age) => `reading ${age}`,
      noReading: "no reading yet",
      offlineNote: (n) => `Offline: the sensor has not answered its last ${n} polls.`,
      lineLost: "The gateway has lost the serial line: no sensor can be read until it is back.",
      gatewayLost: "The page has lost its connection to the gateway. Reconnecting…",
      tokenPrompt: "This gateway needs its token to show the sensors.",
      tokenSubmit: "Show",
      line: (p) => `line ${p}`,
      trends: (h) => `Trends of the last ${h} hours`,
      setUp: "Set up", lineView: "The line",
    },
    zh: {
      title: "t7k5 网关",
      air_temperature_c: "空气温度", air_humidity_rh: "空气湿度", illuminance_x10lx: "光照度",
      soil_temperature_c: "土壤温度", soil_moisture_pct: "土壤水分",
      unit_air_temperature_c: "℃", unit_air_humidity_rh: "%RH", unit_illuminance_x10lx: "×10 lx",
      unit_soil_temperature_c: "℃", unit_soil_moisture_pct: "%",
      address: (a) => `地址 ${a}`,
      online: "在线", offline: "离线", waiting: "等待中",
      lastPoll: (s) => `最近一次轮询：${s}`,
      age: (s) => s < 60 ? `${s} 秒前` : s < 3600 ? `${Math.floor(s / 60)} 分钟前` : `${Math.floor(s / 3600)} 小时前`,
      reading: (age) => `读数时间：${age}`,
      noReading: "尚无读数",
      offlineNote: (n) => `离线：传感器最近 ${n} 次轮询均无应答。`,
      lineLost: "网关已失去串口线路：线路恢复之前无法读取任何传感器。",
      gatewayLost: "页面与网关的连接已断开，正在重新连接……",
      tokenPrompt: "此网关需要令牌才能显示传感器。",
      tokenSubmit: "显示",
      line: (p) => `线路 ${p}`,
      trends: (h) => `最近 ${h} 小时的趋势`,
      setUp: "设置", lineView: "线路",
    },
  };

  const state = {
    lang: chooseLanguage(),
    sensors: new Map(), // name -> { setup, online, latest, lastGood, series, card, charts }
    lineUp: true,
    linePort: "",
    streamUp: false,
    token: sessionStorage.getItem("t7k5-token") || "",
    stream: null, // the AbortController of the stream's request
    retryMs: 1000,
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

  function headers() {
    return state.token ? { Authorization: `Bearer ${state.token}` } : {};
  }

  async function getJson(path) {
    const response = await fetch(path, { headers: headers(), cache: "no-store" });
    if (response.status === 401) {
      askToken();
      throw new Error("token needed");
    }
    if (!response.ok) throw new Error(`${path}: ${response.status}`);
    return response.json();
  }

  function askToken() {
    document.getElementById("token-form").hidden = false;
  }

  function el(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function formatValue(reading, index) {
    const v = Values[index];
    if (!reading || typeof reading[v.key] !== "number") return "–";
    return reading[v.key].toFixed(v.decimals);
  }

  function buildCard(sensor) {
    const card = el("section", "card");
    card.dataset.sensor = sensor.setup.name;
    const head = el("div", "card-head");
    const setUp = el("a", "setup-link");
    setUp.href = `/sensors/${encodeURIComponent(sensor.setup.name)}/setup`;
    head.append(el("h2", "", sensor.setup.name), el("span", "address"), setUp, el("span", "badge"));
    card.append(head, el("div", "meta"), el("p", "offline-note"), el("div", "trends-caption"));
    sensor.charts = [];
    Values.forEach((v, i) => {
      const measure = el("div", "measure");
      measure.dataset.measure = v.key;
      const row = el("div", "measure-head");
      const value = el("span", "value");
      value.dataset.value = v.key;
      const figure = el("span");
      figure.append(value, el("span", "unit"));
      row.append(el("span", "caption"), figure);
      const trend = el("div", "trend");
      measure.append(row, trend);
      card.append(measure);
      sensor.charts.push({ node: trend, plot: null, index: i });
    });
    sensor.card = card;
    return card;
  }

  function makePlot(sensor, chart) {
    const width = Math.max(120, chart.node.clientWidth);
    const v = Values[chart.index];
    const opts = {
      width, height: 70,
      legend: { show: false },
      cursor: { show: false },
      scales: { x: { time: true } },
      axes: [{ show: false }, { show: true, size: 48, font: "11px system-ui", ticks: { show: false },
        values: (u, splits) => splits.map((s) => s.toFixed(v.decimals)) }],
      series: [{}, { stroke: v.color, width: 1.5, points: { show: false } }],
    };
    chart.plot = new uPlot(opts, [sensor.series.time, sensor.series.values[chart.index]], chart.node);
  }

  function seriesFromHistory(history) {
    return {
      time: history.time.map((ms) => ms / 1000),
      values: Values.map((v) => history[v.key].slice()),
    };
  }

  function addPoint(sensor, reading) {
    const time = Date.parse(reading.time) / 1000;
    const series = sensor.series;
    if (series.time.length && time <= series.time[series.time.length - 1]) return;
    series.time.push(time);
    Values.forEach((v, i) => series.values[i].push(reading[v.key]));
    const oldest = time - TrendHours * 3600;
    while (series.time.length && series.time[0] < oldest) {
      series.time.shift();
      series.values.forEach((column) => column.shift());
    }
    redrawTrends(sensor);
  }

  function redrawTrends(sensor) {
    sensor.card.dataset.points = String(sensor.series.time.length);
    for (const chart of sensor.charts) {
      if (!chart.plot) makePlot(sensor, chart);
      else chart.plot.setData([sensor.series.time, sensor.series.values[chart.index]]);
    }
  }

  function render(sensor) {
    const card = sensor.card;
    const setup = sensor.setup;
    const offline = !sensor.online || !state.lineUp;
    card.classList.toggle("offline", offline);
    card.dataset.online = String(!offline);
    card.querySelector(".address").textContent = t("address", setup.address);
    card.querySelector(".setup-link").textContent = t("setUp");
    const badge = card.querySelector(".badge");
    const waiting = !sensor.latest && sensor.online;
    badge.className = "badge" + (offline ? " offline" : waiting ? " waiting" : "");
    badge.textContent = offline ? t("offline") : waiting ? t("waiting") : t("online");
    const note = card.querySelector(".offline-note");
    note.hidden = !(!sensor.online && state.lineUp);
    note.textContent = t("offlineNote", setup.offline_after_misses);
    Values.forEach((v, i) => {
      const measure = card.querySelector(`[data-measure="${v.key}"]`);
      measure.querySelector(".caption").textContent = t(v.key);
      measure.querySelector(".unit").textContent = t(`unit_${v.key}`);
      measure.querySelector(".value").textContent = formatValue(sensor.lastGood, i);
    });
    card.dataset.time = sensor.lastGood ? sensor.lastGood.time : "";
    card.querySelector(".trends-caption").textContent = t("trends", TrendHours);
    renderMeta(sensor);
  }

  function renderMeta(sensor) {
    const meta = sensor.card.querySelector(".meta");
    const parts = [];
    if (sensor.lastGood) {
      const age = Math.max(0, Math.round((Date.now() - Date.parse(sensor.lastGood.time)) / 1000));
      parts.push(t("reading", t("age", age)));
    } else {
      parts.push(t("noReading"));
    }
    if (sensor.latest) parts.push(t("lastPoll", sensor.latest.status));
    meta.textContent = parts.join(" · ");
    meta.dataset.status = sensor.latest ? sensor.latest.status : "";
  }

  function renderBanner() {
    const banner = document.getElementById("banner");
    const text = !state.streamUp ? t("gatewayLost") : !state.lineUp ? t("lineLost") : "";
    banner.hidden = !text;
    banner.textContent = text;
    banner.dataset.kind = !state.streamUp ? "gateway" : !state.lineUp ? "line" : "";
  }

  function renderAll() {
    document.documentElement.lang = state.lang === "zh" ? "zh-CN" : "en";
    document.querySelectorAll("[data-text]").forEach((node) => { node.textContent = t(node.dataset.text); });
    document.title = t("title");
    document.querySelectorAll("[data-lang]").forEach((button) => {
      button.setAttribute("aria-pressed", String(button.dataset.lang === state.lang));
    });
    document.getElementById("line-port").textContent = state.linePort ? t("line", state.linePort) + " · " : "";
    renderBanner();
    for (const sensor of state.sensors.values()) render(sensor);
  }

  async function load() {
    const overview = await getJson("/api/sensors");
    state.lineUp = overview.line.up;
    state.linePort = overview.line.port;
    const since = Date.now() - TrendHours * 3600 * 1000;
    const cards = document.getElementById("cards");
    const histories = await Promise.all(overview.sensors.map((s) =>
      getJson(`/api/sensors/${encodeURIComponent(s.name)}/history?since=${since}`)));
    overview.sensors.forEach((s, k) => {
      let sensor = state.sensors.get(s.name);
      if (!sensor) {
        sensor = { setup: s };
        state.sensors.set(s.name, sensor);
        cards.append(buildCard(sensor));
      }
      sensor.setup = s;
      sensor.online = s.online;
      sensor.latest = s.reading || null;
      sensor.lastGood = s.last_good || null;
      sensor.series = seriesFromHistory(histories[k]);
    });
    renderAll();
    for (const sensor of state.sensors.values()) redrawTrends(sensor);
  }

  function onMessage(event) {
    const message = JSON.parse(event.data);
    if (typeof message.line_up === "boolean" && message.line_up !== state.lineUp) {
      state.lineUp = message.line_up;
      renderAll();
    }
    if (message.type === "state") {
      for (const [name, online] of Object.entries(message.online)) {
        const sensor = state.sensors.get(name);
        if (sensor) { sensor.online = online; render(sensor); }
      }
      return;
    }
    if (message.type !== "reading") return;
    const sensor = state.sensors.get(message.sensor);
    if (!sensor) return;
    sensor.online = message.online;
    sensor.latest = message.reading;
    if (typeof message.reading.air_temperature_c === "number") {
      sensor.lastGood = message.reading;
      addPoint(sensor, message.reading);
    }
    render(sensor);
  }

  // The stream, read until it ends or is lost; then it is tried again with a growing pause.
  async function connect() {
    const controller = new AbortController();
    state.stream = controller;
    await T7k5Stream.read("/api/stream", headers(), controller, {
      answered(response) {
        if (response.status === 401) askToken();
      },
      up() {
        state.streamUp = true;
        state.retryMs = 1000;
        // Whatever came while the stream was away is in the history and the latest readings.
        load().catch(() => {});
        renderBanner();
      },
      data(text) {
        onMessage({ data: text });
      },
    });
    if (state.stream !== controller) return; // a newer stream took over
    state.streamUp = false;
    renderBanner();
    setTimeout(connect, state.retryMs);
    state.retryMs = Math.min(state.retryMs * 2, 10000);
  }

  function start() {
    document.querySelectorAll("[data-lang]").forEach((button) => {
      button.addEventListener("click", () => {
        state.lang = button.dataset.lang;
        localStorage.setItem("t7k5-lang", state.lang);
        renderAll();
      });
    });
    document.getElementById("token-form").addEventListener("submit", (event) => {
      event.preventDefault();
      state.token = document.getElementById("token").value.trim();
      sessionStorage.setItem("t7k5-token", state.token);
      document.getElementById("token-form").hidden = true;
      state.retryMs = 1000;
      if (state.stream) state.stream.abort();
      connect();
    });
    state.streamUp = true; // until the stream says otherwise
    renderAll();
    connect();
    setInterval(() => { for (const sensor of state.sensors.values()) renderMeta(sensor); }, 1000);
    window.addEventListener("resize", () => {
      for (const sensor of state.sensors.values())
        for (const chart of sensor.charts)
          if (chart.plot) chart.plot.setSize({ width: Math.max(120, chart.node.clientWidth), height: 70 });
    });
  }

  start();
})();
