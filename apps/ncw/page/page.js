// The shop page: four views over the server's JSON (the same JSON as
// ncw status/log/history/diff/programs --json) and a printable history.
"use strict";

const $ = (sel, root = document) => root.querySelector(sel);
const POLL_MS = 700;

function el(tag, attrs = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (k === "class") e.className = v;
    else if (k === "text") e.textContent = v;
    else if (k === "style") e.style.cssText = v;  // through the CSSOM, which the page's CSP allows
    else e.setAttribute(k, v);
  }
  for (const c of children) if (c !== null && c !== undefined) e.append(c);
  return e;
}

async function getJson(url) {
  const res = await fetch(url, { cache: "no-store" });
  const body = await res.json().catch(() => ({ error: res.statusText }));
  if (!res.ok) throw new Error(body.error || res.statusText);
  return body;
}

function age(seconds) {
  if (seconds === null || seconds === undefined) return "";
  if (seconds < 0) return "ahead";
  if (seconds < 120) return seconds + "s ago";
  if (seconds < 7200) return Math.floor(seconds / 60) + "m ago";
  if (seconds < 2 * 86400) return Math.floor(seconds / 3600) + "h ago";
  return Math.floor(seconds / 86400) + "d ago";
}

function held(seconds) {
  if (!seconds) return "";
  const m = Math.floor(seconds / 60), s = seconds % 60;
  return "held " + (m ? m + "m " : "") + s + "s";
}

// ---- Machines ----

let machinesTimer = null;

function portRow(host, p) {
  const state = p.state || "idle";
  const row = el("div", { class: "port", "data-port": p.port });
  row.append(el("span", { text: "Port " + p.port }));
  row.append(el("span", { class: "state " + state.replace(/ /g, "-"), text: state }));
  const busy = state === "sending" || state === "receiving";
  const bar = el("div", { class: "bar" + (state === "receiving" ? " receiving" : "") + (busy && !p.total ? " unknown" : "") });
  const pct = p.total ? Math.min(100, Math.round((100 * p.done) / p.total)) : 0;
  bar.append(el("div", { style: "width:" + pct + "%" }));
  const what = el("div", {},
    el("strong", { text: p.program ? p.program : "-" }), " ",
    el("span", { class: "progress muted", text: p.program || p.done ? p.done + (p.total ? " / " + p.total : "") + " " + p.unit + (p.total ? " (" + pct + "%)" : "") : "" }), " ",
    el("span", { class: "held", text: [p.block ? "block " + p.block : "", held(p.held)].filter(Boolean).join(", ") }),
    bar);
  row.append(what);
  if (p.event) row.append(el("div", { class: "event" }, p.event + " ", el("span", { class: "muted", text: age(p.event_age) })));
  if (p.error) row.append(el("div", { class: "error", text: "Failed: " + p.error + " " + age(p.error_age) }));
  return row;
}

function hostCard(h) {
  const card = el("div", { class: "host " + h.liveness, "data-host": h.host });
  const title = el("h2", {}, h.host, el("span", { class: "muted", text: h.mode }));
  if (h.liveness !== "live") title.append(el("span", { class: "mark", text: h.liveness === "stale" ? "STALE: no record for " + age(h.age).replace(" ago", "") : "STOPPED" }));
  if (h.clock_ahead) title.append(el("span", { class: "mark", text: "clock ahead" }));
  card.append(title);
  if (!h.ports.length) card.append(el("div", { class: "muted", text: "no ports" }));
  for (const p of h.ports) card.append(portRow(h, p));
  return card;
}

async function refreshMachines() {
  clearTimeout(machinesTimer);
  try {
    const s = await getJson("/api/status");
    const hosts = $("#hosts");
    hosts.replaceChildren(...s.hosts.map(hostCard));
    let ports = 0, busy = 0;
    for (const h of s.hosts) for (const p of h.ports) { ports++; if (p.state === "sending" || p.state === "receiving") busy++; }
    $("#machines-note").textContent = s.hosts.length ? s.hosts.length + " hosts, " + ports + " ports, " + busy + " busy" : "No torval host has a status record here.";
    $("#clock").textContent = new Date(s.now * 1000).toLocaleTimeString();
  } catch (e) {
    $("#machines-note").textContent = "The status could not be read: " + e.message;
  }
  if (current === "machines") machinesTimer = setTimeout(refreshMachines, POLL_MS);
}

// ---- Log ----

async function refreshLog(event) {
  if (event) event.preventDefault();
  const form = $("#log-filter");
  const q = new URLSearchParams();
  for (const [k, v] of new FormData(form)) if (v.trim()) q.set(k, v.trim());
  try {
    const r = await getJson("/api/log?" + q);
    const rows = r.entries.slice().reverse().map((e) =>
      el("tr", {}, el("td", { text: (e.time || "-").replace("T", " ") + (e.time_own ? "" : " ~") }),
        el("td", { text: e.host || "-" }), el("td", { text: e.port || "-" }), el("td", { text: e.text })));
    $("#log-table tbody").replaceChildren(...rows);
    $("#log-note").textContent = r.entries.length + " entries, newest first" + (r.broken.length ? "; " + r.broken.length + " broken lines" : "");
  } catch (e) {
    $("#log-note").textContent = e.message;
  }
}

// ---- Programs ----

let chosenProgram = null;

async function refreshPrograms() {
  try {
    const r = await getJson("/api/programs");
    const rows = r.programs.map((p) => {
      const tr = el("tr", { "data-number": p.number }, el("td", { text: p.number }),
        el("td", { text: p.record ? p.record.name : "(no record)" }), el("td", { text: p.bytes ?? "-" }),
        el("td", { text: p.versions }));
      tr.addEventListener("click", () => { location.hash = "programs/" + p.number; });
      if (p.number === chosenProgram) tr.classList.add("chosen");
      return tr;
    });
    $("#program-table tbody").replaceChildren(...rows);
  } catch (e) {
    $("#history").replaceChildren(el("p", { class: "fault", text: e.message }));
  }
}

function versionLabel(v) { return v ? "version " + v : "as it stands"; }

function diffBlock(d) {
  const box = el("div", { class: "diff" });
  if (!d.hunks.length) box.append(el("span", { class: "muted", text: "no difference" }));
  for (const h of d.hunks) {
    box.append(el("span", { class: "hunk", text: "@@ -" + h.from_start + "," + h.from_count + " +" + h.to_start + "," + h.to_count + " @@" }));
    for (const l of h.lines)
      box.append(el("span", { class: l.mark === "+" ? "add" : l.mark === "-" ? "del" : "", text: l.mark + l.text + "\n" }));
  }
  return box;
}

async function showHistory(number) {
  chosenProgram = number;
  for (const tr of document.querySelectorAll("#program-table tbody tr")) tr.classList.toggle("chosen", tr.dataset.number === number);
  const box = $("#history");
  try {
    const h = await getJson("/api/history/" + number);
    const choices = [0, ...h.versions.map((v) => v.version)];
    const pick = (name, value) => el("select", { name }, ...choices.map((v) => {
      const o = el("option", { value: v, text: versionLabel(v) });
      if (v === value) o.selected = true;
      return o;
    }));
    const from = pick("from", h.versions.length ? h.versions[0].version : 0), to = pick("to", 0);
    const out = el("div", { id: "diff-out" });
    const show = async () => {
      try {
        let a = +from.value, b = +to.value;
        if (a === 0 && b !== 0) [a, b] = [b, a];
        out.replaceChildren(el("p", { class: "muted", text: versionLabel(a) + " against " + versionLabel(b) }), diffBlock(await getJson("/api/diff/" + number + "?from=" + a + "&to=" + b)));
      } catch (e) { out.replaceChildren(el("p", { class: "fault", text: e.message })); }
    };
    const table = el("table", {}, el("thead", {}, el("tr", {}, ...["Version", "Replaced at", "Host", "By", "Port", "Change", "Bytes", ""].map((t) => el("th", { text: t })))));
    const body = el("tbody");
    for (const v of h.versions)
      body.append(el("tr", {}, el("td", { text: v.version }), el("td", { text: v.time }), el("td", { text: v.host }),
        el("td", { text: v.program }), el("td", { text: v.port || "-" }), el("td", { text: v.change }),
        el("td", { text: v.bytes ?? "-" }),
        el("td", {}, v.bytes === null ? "" : el("a", { href: "/api/text/" + number + "?version=" + v.version, download: "PROG" + number + "@" + v.version, text: "download" }))));
    table.append(body);
    const now = h.current ? el("p", {}, "As it stands: " + (h.current.record ? h.current.record.name : "(no record)") + ", " + (h.current.bytes ?? "no") + " bytes ",
      h.current.bytes === null ? "" : el("a", { href: "/api/text/" + number, download: "PROG" + number, text: "download" })) : el("p", { text: "Erased." });
    const button = el("button", { type: "button", text: "Compare" });
    button.addEventListener("click", show);
    box.replaceChildren(el("h2", { text: "Program " + number }), now, table,
      el("div", { class: "actions" }, from, " with ", to, button, el("a", { href: "#print/" + number, text: "Printable history" })), out);
    if (h.versions.length) await show();
  } catch (e) {
    box.replaceChildren(el("p", { class: "fault", text: e.message }));
  }
}

// ---- Toolpaths ----

let toolpathUrl = null;

async function fillToolpathForm() {
  const form = $("#toolpath-form");
  try {
    const [m, p] = await Promise.all([getJson("/api/machines"), getJson("/api/programs")]);
    const keep = (sel, values, label) => {
      const old = sel.value;
      sel.replaceChildren(...values.map((v) => el("option", { value: v, text: label ? label(v) : v })));
      if (values.map(String).includes(old)) sel.value = old;
    };
    keep(form.machine, m.machines);
    keep(form.program, p.programs.map((x) => x.number), (n) => { const x = p.programs.find((y) => y.number === n); return n + (x.record ? " " + x.record.name : ""); });
    preset(form, ["machine", "program", "plane"]);
    await fillVersions();
  } catch (e) {
    $("#toolpath-faults").replaceChildren(el("p", { class: "fault", text: e.message }));
  }
}

async function fillVersions() {
  const form = $("#toolpath-form");
  if (!form.program.value) return;
  const h = await getJson("/api/history/" + form.program.value);
  const values = [0, ...h.versions.map((v) => v.version)];
  const options = (none) => [...(none ? [el("option", { value: "", text: "(none)" })] : []), ...values.map((v) => el("option", { value: v, text: versionLabel(v) }))];
  const old = [form.version.value, form.over.value];
  form.version.replaceChildren(...options(false));
  form.over.replaceChildren(...options(true));
  if (old[0] !== "" && values.includes(+old[0])) form.version.value = old[0];
  form.over.value = values.includes(+old[1]) && old[1] !== "" ? old[1] : (h.versions.length ? String(h.versions[0].version) : "");
  preset(form, ["version", "over"]);
}

// The choices a link named (?machine=VMC1&program=0012&over=1), once.
function preset(form, names) {
  for (const n of names) {
    if (form.dataset[n] === undefined) continue;
    form[n].value = form.dataset[n];
    delete form.dataset[n];
  }
}

async function drawToolpath(event) {
  if (event) event.preventDefault();
  const form = $("#toolpath-form");
  if (!form.machine.value || !form.program.value) return;
  const q = new URLSearchParams({ machine: form.machine.value, program: form.program.value, version: form.version.value || 0, plane: form.plane.value });
  if (form.over.value !== "") q.set("over", form.over.value);
  const faults = $("#toolpath-faults");
  try {
    const res = await fetch("/api/toolpath.png?" + q, { cache: "no-store" });
    if (!res.ok) throw new Error((await res.json().catch(() => ({}))).error || res.statusText);
    const info = JSON.parse(res.headers.get("X-Toolpath") || "{}");
    if (toolpathUrl) URL.revokeObjectURL(toolpathUrl);
    toolpathUrl = URL.createObjectURL(await res.blob());
    const img = $("#toolpath-image");
    img.src = toolpathUrl;
    const legend = $("#toolpath-legend");
    legend.replaceChildren();
    info.sides.forEach((s, i) => {
      legend.append(el("span", { class: "swatch", style: "background:" + info.colours[i] }), versionLabel(s.version));
    });
    if (info.sides.length > 1) legend.append(el("span", { class: "swatch", style: "background:#fff" }), "both");
    faults.replaceChildren(el("h2", { text: "Program " + form.program.value + " on " + form.machine.value }));
    for (const s of info.sides) {
      const head = el("h3", {}, el("span", { class: "swatch", style: "background:" + info.colours[info.sides.indexOf(s)] }), versionLabel(s.version));
      faults.append(head);
      if (s.fault) {
        faults.append(el("p", { class: "fault" }, "First fault, line " + s.fault.line + ": " + s.fault.block));
        faults.append(el("ul", {}, ...s.fault.messages.map((m) => el("li", { class: "fault", text: m }))));
        faults.append(el("p", { class: "muted", text: "The picture ends at that block." }));
      } else {
        faults.append(el("p", { text: s.too_large ? "A line too long for any program: the plot stopped." : s.completed ? "No fault: plotted to its end." : "The plot ended early." }));
      }
    }
  } catch (e) {
    faults.replaceChildren(el("p", { class: "fault", text: e.message }));
  }
}

// ---- Printable history ----

async function showPrint(number) {
  const box = $("#print");
  box.replaceChildren(el("p", { class: "muted", text: "Reading the history of " + number + "..." }));
  try {
    const h = await getJson("/api/history/" + number);
    const parts = [el("h1", { text: "Program " + number + ": history" }),
      el("p", { class: "muted", text: "Printed " + new Date().toLocaleString() + (h.current && h.current.record ? "; as it stands: " + h.current.record.name + ", " + h.current.record.count + " characters" : "") }),
      el("p", { class: "noprint" }, el("button", { type: "button", id: "print-button", text: "Print" }), " ", el("a", { href: "#programs/" + number, text: "Back" }))];
    const table = el("table", {}, el("thead", {}, el("tr", {}, ...["Version", "Replaced at", "Host", "By", "Port", "Change", "Name", "Bytes"].map((t) => el("th", { text: t })))));
    const body = el("tbody");
    for (const v of h.versions)
      body.append(el("tr", {}, ...[v.version, v.time, v.host, v.program, v.port || "-", v.change, v.record ? v.record.name : "", v.bytes ?? "-"].map((t) => el("td", { text: t }))));
    table.append(body);
    parts.push(table);
    // Each change: the version before it against what replaced it.
    const ids = h.versions.map((v) => v.version);
    for (let i = 0; i < ids.length; i++) {
      const newer = i === 0 ? 0 : ids[i - 1];
      const d = await getJson("/api/diff/" + number + "?from=" + ids[i] + "&to=" + newer);
      parts.push(el("div", { class: "version-block" }, el("h3", { text: versionLabel(ids[i]) + " to " + versionLabel(newer) }), diffBlock(d)));
    }
    box.replaceChildren(...parts);
    $("#print-button").addEventListener("click", () => window.print());
  } catch (e) {
    box.replaceChildren(el("p", { class: "fault", text: e.message }));
  }
}

// ---- Views ----

let current = null;

function route() {
  const [view, arg] = (location.hash.replace(/^#/, "") || "machines").split("/");
  current = ["machines", "log", "programs", "toolpaths", "print"].includes(view) ? view : "machines";
  for (const s of document.querySelectorAll(".view")) s.classList.toggle("shown", s.id === current);
  for (const a of document.querySelectorAll("nav a")) a.classList.toggle("active", a.dataset.view === current);
  if (current === "machines") refreshMachines();
  if (current === "log") refreshLog();
  if (current === "programs") refreshPrograms().then(() => { if (arg) showHistory(arg); });
  if (current === "toolpaths") fillToolpathForm().then(() => drawToolpath());
  if (current === "print" && arg) showPrint(arg);
}

function start() {
  $("#log-filter").addEventListener("submit", refreshLog);
  $("#toolpath-form").addEventListener("submit", drawToolpath);
  $("#toolpath-form").program.addEventListener("change", () => fillVersions().then(() => drawToolpath()));
  // A link such as #log?text=fault fills the log's filters.
  window.addEventListener("hashchange", route);
  const query = new URLSearchParams(location.search);
  for (const [k, v] of query) { const input = $("#log-filter [name=" + CSS.escape(k) + "]"); if (input) input.value = v; }
  const tp = $("#toolpath-form");
  for (const k of ["machine", "program", "version", "over", "plane"]) if (query.has(k)) tp.dataset[k] = query.get(k);
  route();
}

document.addEventListener("DOMContentLoaded", start);
