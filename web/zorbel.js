// What the pages share: the session of the address, the one way to build a
// request body (every text goes through xmlText), the requests to the
// program in its message envelope, each given up after a while, its
// refusals in words, the end of the session (after which nothing is sent to
// it), and the page's own lines in the program's log (what it says; in the
// program's test mode also where the focus and the pointer are and where
// its controls lie, for the desktop tests).
var Zorbel = (function () {
  'use strict';

  function xmlText(value) {
    return String(value).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;').replace(/'/g, '&apos;');
  }

  // A built element: its text is XML already and is never escaped again.
  function Xml(text) { this.xml = text; }

  function inner(content) {
    if (content === undefined || content === null) return '';
    if (content instanceof Xml) return content.xml;
    if (Array.isArray(content)) return content.map(inner).join('');
    return xmlText(content);
  }

  // el('Name', content...): the element with its content, where content is
  // built elements, lists of them, or a value that becomes its text.
  function el(name) {
    var content = Array.prototype.slice.call(arguments, 1);
    return new Xml('<' + name + '>' + inner(content) + '</' + name + '>');
  }

  // elWith('Name', {attribute: value}, content...): the same with attributes.
  function elWith(name, attributes) {
    var content = Array.prototype.slice.call(arguments, 2);
    var text = Object.keys(attributes).map(function (key) {
      return ' ' + key + '="' + xmlText(attributes[key]) + '"';
    }).join('');
    return new Xml('<' + name + text + '>' + inner(content) + '</' + name + '>');
  }

  function session() {
    var value = new URLSearchParams(window.location.search).get('session');
    return value && /^[0-9]+$/.test(value) ? value : '';
  }

  // The address of a route below the session; each segment as a path part.
  // The program takes the path as it comes, without decoding: what a path
  // segment may hold as it is (an address's "@", for one) stays so.
  function segment(text) {
    return encodeURIComponent(text).replace(/%(40|3A|2B|2C|3B|3D|24|26)/gi, function (escaped) {
      return decodeURIComponent(escaped);
    });
  }
  function route() {
    var segments = Array.prototype.slice.call(arguments).map(segment);
    return '/Session/' + session() + '/' + segments.join('/');
  }

  // What the program answered: the HTTP status, the text and, on demand, the
  // XML document or the JSON value of it.
  function Answer(status, text) {
    this.status = status;
    this.ok = status === 200;
    this.text = text;
  }
  Answer.prototype.doc = function () {
    if (!this._doc) this._doc = new DOMParser().parseFromString(this.text || '<none/>', 'text/xml');
    return this._doc;
  };
  // The text of the first element at the CSS path in the answer, or ''.
  Answer.prototype.find = function (selector) {
    var node = this.doc().querySelector(selector);
    return node ? node.textContent : '';
  };
  Answer.prototype.json = function () {
    try { return JSON.parse(this.text); } catch (e) { return null; }
  };

  // What the program hands the pages ("/PageSettings"): its test mode and
  // the time-outs and periods in milliseconds, by the names of its answer;
  // these until it has answered, or when it does not.
  var settings = { testMode: false };
  var periods = { RequestTimeout: 60000, PollTimeout: 15000, PollPeriod: 3000, PollSoon: 300,
                  NoticeLifetime: 20000, ProgressPeriod: 2000, LogWait: 2000, SearchPause: 300,
                  PlacesPause: 150 };
  var ready = null;
  function settled() {
    if (!ready) {
      ready = send('GET', '/PageSettings', [], periods.RequestTimeout).then(function (answer) {
        if (!answer.ok) return;
        settings.testMode = answer.find('PageSettings > TestMode') === 'True';
        Object.keys(periods).forEach(function (name) {
          var value = parseInt(answer.find('PageSettings > ' + name), 10);
          if (value > 0) periods[name] = value;
        });
      });
    }
    return ready;
  }
  // ms(name): the period of that name, as the program told it.
  function ms(name) { return periods[name]; }

  // Once the session has ended (logged off, signed off, refused) nothing is
  // sent to it any more: the program would only log its refusals. Requests
  // to it in flight are counted, so that the request that ends it goes
  // after them.
  var ended = false;
  var inFlight = 0;
  var drained = [];
  function ofSession(path) { return path.indexOf('/Session/') === 0; }
  function sessionEnded() { return ended; }
  function endSession() { ended = true; }

  // send(method, path, body, ms): the envelope posted (a GET or a DELETE
  // carries none); resolves with an Answer: status 0 when the program does
  // not answer at all, 408 when it has not answered within ms.
  function send(method, path, body, ms) {
    var init = { method: method };
    if (method === 'POST') {
      init.headers = { 'Content-Type': 'text/xml' };
      init.body = '<TMsg><TReq>' + inner(body) + '</TReq></TMsg>';
    }
    var stop = typeof AbortController === 'function' ? new AbortController() : null;
    if (stop) init.signal = stop.signal;
    var session = ofSession(path);
    if (session) ++inFlight;
    var timer = null;
    var late = new Promise(function (done) {
      timer = setTimeout(function () {
        if (stop) stop.abort();
        var answer = new Answer(408, '');
        answer.late = true;
        done(answer);
      }, ms);
    });
    var answered = fetch(path, init).then(function (answer) {
      return answer.text().then(function (text) { return new Answer(answer.status, text); });
    }).catch(function () { return new Answer(0, ''); });
    return Promise.race([answered, late]).then(function (answer) {
      clearTimeout(timer);
      if (session && --inFlight === 0) drained.splice(0).forEach(function (done) { done(); });
      return answer;
    });
  }
  function sent() {
    return new Promise(function (done) { if (inFlight === 0) done(); else drained.push(done); });
  }
  // within: 'poll' for the change poll's shorter wait.
  function start(method, path, body, within) {
    if (ended && ofSession(path)) return Promise.resolve(new Answer(401, ''));
    return settled().then(function () {
      if (ended && ofSession(path)) return new Answer(401, '');
      return send(method, path, body, within === 'poll' ? periods.PollTimeout : periods.RequestTimeout);
    });
  }

  // request(method, path, body elements...); post(path, body elements...).
  function request(method, path) {
    return start(method, path, Array.prototype.slice.call(arguments, 2));
  }
  function post(path) {
    return start('POST', path, Array.prototype.slice.call(arguments, 1));
  }
  // The change poll's post, given up sooner than other requests.
  function poll(path) {
    return start('POST', path, Array.prototype.slice.call(arguments, 1), 'poll');
  }
  // leave(path): the request that ends the session (logging off, signing
  // off, ending the program), sent once the session's requests in flight
  // are answered; nothing is sent to the session after it. A refusal keeps
  // the session.
  function leave(path) {
    endSession();
    return settled().then(sent).then(function () {
      return send('POST', path, [], periods.RequestTimeout);
    }).then(function (answer) {
      if (!answer.ok) { ended = false; poked(); }
      return answer;
    });
  }

  var REFUSALS = {
    0: 'Zorbel does not answer: the program may have ended. Start it again.',
    400: 'the program did not understand the request.',
    401: 'your session has ended; sign in again.',
    404: 'it is not there (any more), or your session has ended.',
    408: 'Zorbel did not answer in time: it may be busy. Try again.',
    409: 'it exists already.',
    500: 'the program refused it.'
  };
  // A refusal in words; own words per status win over the common ones.
  function refusal(answer, own) {
    if (own && own[answer.status]) return own[answer.status];
    return REFUSALS[answer.status] || 'the program answered ' + answer.status + '.';
  }

  // The page's own lines in the program's log, one source per page or view,
  // sent one after the other so that they arrive in the order told; a line
  // the program is slow to take holds the next ones back a short while only.
  // Once the session has ended they go to the route without a session.
  var logged = Promise.resolve();
  function log(source, text, level) {
    var line = el('AddToLog', el('LogLevel', level || 'INFO'), el('Source', source), el('CurrentTime', ''),
                  el('Log', text));
    var started = logged.then(function () {
      var request = post(session() && !ended ? route('AddToLog') : '/AddToLog', line);
      var held = new Promise(function (done) { setTimeout(done, periods.LogWait); });
      return { request: request, next: Promise.race([request, held]) };
    });
    logged = started.then(function (sending) { return sending.next; });
    return started.then(function (sending) { return sending.request; });
  }

  // What a view shows and what the page tells the user are made of the
  // user's data (names, addresses, messages, subjects): they are logged at
  // DEBUG unless the caller knows a line holds none; lines above it carry
  // ids and counts.

  // tell(source, what, text[, level]): a line of what a view shows, logged
  // when it differs from the last one of that kind. The source is the view
  // (its section's id): a change of what it shows takes away its notices
  // that speak of what it showed before.
  var told = {};
  function tell(source, what, text, level) {
    if (told[source + what] === text) return;
    told[source + what] = text;
    log(source, what + ': ' + text, level || 'DEBUG');
    listChanged(source);
  }

  // What the page tells the user in a view's message lines. A notice of an
  // action ("Added ...") holds only while it is news: it goes when the view
  // is left, when what the view shows changes after the action's own
  // changes are shown, or after its lifetime ("NoticeLifetime"). A word of a failure, or of what
  // the user must do first, stays until the user acts in the view or
  // leaves it. One message a view at a time: a new one takes the others'
  // place. The page's head is a view of its own that is never left.
  var messages = [];
  var current = '';
  function viewOf(element) {
    var section = element.closest('section.view');
    return section ? section.id : '';
  }
  function messageOf(element) { return messages.filter(function (m) { return m.element === element; })[0]; }
  // unsay(entry, why): the message taken away; in the test mode the page
  // tells why (left, changed, aged, acted, replaced, cleared).
  function unsay(entry, why) {
    var at = messages.indexOf(entry);
    if (at < 0) return;
    messages.splice(at, 1);
    if (entry.timer) clearTimeout(entry.timer);
    entry.element.textContent = '';
    if (settings.testMode && entry.kind !== 'working')
      log(entry.source, 'message gone: ' + (entry.element.id || '-') + ' (' + why + ')', 'DEBUG');
  }
  function unsayIn(view, why, which) {
    messages.slice().forEach(function (m) { if (m.view === view && which(m)) unsay(m, why); });
  }
  function listChanged(view) {
    unsayIn(view, 'changed', function (m) { return m.kind === 'notice' && m.armed; });
  }
  // viewShown(view): the row of views shows this one now; the one left
  // takes its messages along.
  function viewShown(view) {
    if (current && current !== view) unsayIn(current, 'left', function () { return true; });
    current = view;
  }

  // show(element, source, text, kind): kind 'notice', 'error' or 'working'
  // (the word while a request is out, not logged). A notice of a view left
  // meanwhile is not shown: the user has gone on.
  function show(element, source, text, kind) {
    var old = messageOf(element);
    if (old) unsay(old, text ? 'replaced' : 'cleared');
    element.textContent = '';
    if (!text) return null;
    var view = viewOf(element);
    if (kind !== 'working') log(source, text, 'DEBUG');
    if (kind === 'notice' && view && current && view !== current) return null;
    unsayIn(view, 'replaced', function () { return true; });
    element.textContent = text;
    var entry = { element: element, source: source, view: view, kind: kind, armed: false, timer: null };
    messages.push(entry);
    if (kind === 'notice') entry.timer = setTimeout(function () { unsay(entry, 'aged'); }, periods.NoticeLifetime);
    // Below the fold the user would not see it.
    if (kind !== 'working' && element.getClientRects().length) element.scrollIntoView({ block: 'nearest' });
    return entry;
  }
  // say(element, source, text): what the user is to read until they act,
  // also logged; '' takes the element's message away.
  function say(element, source, text) { show(element, source, text, 'error'); }
  // notice(element, source, text): news of what was done.
  function notice(element, source, text) { show(element, source, text, 'notice'); }

  // act(button, message element, source, work, words): runs work() (a
  // request) with the button held down; on success notices words.done, on
  // a refusal says "Could not <words.what>: <why>". words.then(answer) shows
  // the action's own changes (its promise, if any, tells when they are
  // shown); the notice speaks of them, and so do the changes the poll
  // brings next: only what changes after both takes the notice away.
  // Resolves with the Answer.
  function act(button, message, source, work, words) {
    if (button) button.disabled = true;
    if (message) {
      // The user acts: what the view said before goes.
      unsayIn(viewOf(message), 'acted', function () { return true; });
      show(message, source, words.doing || 'Working...', 'working');
    }
    return work().then(function (answer) {
      if (button) button.disabled = false;
      // Above DEBUG the outcome by the control's id alone.
      log(source, (answer.ok ? 'done: ' : 'refused ' + answer.status + ': ') + (button && button.id || '-'));
      var text = answer.ok ? words.done : 'Could not ' + words.what + ': ' + refusal(answer, words.refused);
      if (message) show(message, source, text, answer.ok ? 'notice' : 'error');
      else if (text) log(source, text, 'DEBUG');
      var own = answer.ok && words.then ? words.then(answer) : null;
      var looked = poked();
      if (message) {
        Promise.all([Promise.resolve(own).catch(function () {}), looked]).then(function () {
          var shown = messageOf(message);
          if (shown && shown.kind === 'notice') shown.armed = true;
        });
      }
      return answer;
    });
  }

  // Views that change a table ask the poll to look again soon; the promise
  // tells when the poll's next look has been handed to the views and shown.
  var pokes = [];
  function onPoke(handler) { pokes.push(handler); }
  function poked() {
    return Promise.all(pokes.map(function (handler) { return Promise.resolve(handler()).catch(function () {}); }));
  }

  // openInSight(details, button): a folded form, once opened, brings its
  // main button into sight, so that the user need not look for it.
  function openInSight(details, button) {
    details.addEventListener('toggle', function () {
      if (details.open) button.scrollIntoView({ block: 'nearest' });
    });
  }

  // A control's id: a prefix and an item's key made safe for an id.
  function controlId(prefix, key) { return prefix + '-' + String(key).replace(/[^A-Za-z0-9_-]/g, '_'); }

  // make('tag', {property: value}, children...): an element; text children
  // become text nodes, never markup.
  function make(tag, properties) {
    var node = document.createElement(tag);
    Object.keys(properties || {}).forEach(function (key) {
      if (key === 'className' || key === 'textContent' || key === 'id' || key === 'type' || key === 'value' ||
          key === 'hidden' || key === 'disabled' || key === 'checked' || key === 'title' || key === 'htmlFor')
        node[key] = properties[key];
      else if (key.indexOf('on') === 0)
        node.addEventListener(key.slice(2), properties[key]);
      else
        node.setAttribute(key, properties[key]);
    });
    Array.prototype.slice.call(arguments, 2).forEach(function (child) {
      if (child === null || child === undefined || child === false) return;
      node.appendChild(typeof child === 'string' ? document.createTextNode(child) : child);
    });
    return node;
  }
  function clear(node) { while (node.firstChild) node.removeChild(node.firstChild); }

  // In the test mode only: where the focus goes, which control the pointer
  // is over, where each shown control (and each drawn thing a view marks
  // with "data-place") lies, in the view's pixels, once per change, the
  // view's size, and what a press and a click met, for the DEBUG log: a look
  // at it tells a desktop test what a click would meet, and did.
  var source = 'page';
  var lastPointer = '';
  var placed = {};
  var placeTimer = null;
  function controlOf(node) {
    for (; node && node !== document.body; node = node.parentElement)
      if (node.id && node.matches('button, input, select, textarea, a, summary, label, [tabindex]')) return node;
    return null;
  }
  // Every place changed since the last telling, in lines of at most this
  // many characters ("places: <id> x y w h | <id> hidden | ..."), after the
  // view's size when it changed ("viewport: w h").
  var PLACES_LINE = 3000;
  var viewport = '';
  function tellPlaces() {
    placeTimer = null;
    var view = document.documentElement.clientWidth + ' ' + document.documentElement.clientHeight;
    if (view !== viewport) {
      viewport = view;
      log(source, 'viewport: ' + view, 'DEBUG');
    }
    var nodes = document.querySelectorAll('button[id], input[id], select[id], textarea[id], a[id], summary[id], label[id], ' +
                                          '[data-place][id]');
    var changed = [];
    Array.prototype.forEach.call(nodes, function (node) {
      var box = node.getBoundingClientRect();
      // The content of a folded "details" keeps a box but is not drawn.
      var folded = node.closest('details:not([open])');
      var shown = box.width > 0 && box.height > 0 && node.getClientRects().length > 0 &&
        !(folded && node.tagName !== 'SUMMARY');
      var text = shown ? [Math.round(box.left), Math.round(box.top), Math.round(box.width), Math.round(box.height)].join(' ')
                       : 'hidden';
      if (placed[node.id] === text) return;
      if (!shown && placed[node.id] === undefined) return;
      placed[node.id] = text;
      changed.push(node.id + ' ' + text);
    });
    while (changed.length) {
      var line = [];
      for (var size = 0; changed.length && (!line.length || size + changed[0].length < PLACES_LINE);) {
        size += changed[0].length + 3;
        line.push(changed.shift());
      }
      log(source, 'places: ' + line.join(' | '), 'DEBUG');
    }
  }
  function placesChanged() {
    if (!placeTimer) placeTimer = setTimeout(tellPlaces, periods.PlacesPause);
  }
  // What a select or a checkbox holds, when it changes or gets the focus.
  function tellChoice(event) {
    var target = event.target;
    if (!target.id) return;
    var value = target.type === 'checkbox' ? (target.checked ? 'checked' : 'not checked') :
      target.tagName === 'SELECT' && target.selectedIndex >= 0 ? target.options[target.selectedIndex].text : '';
    if (value) log(source, 'chose: ' + target.id + ' ' + value, 'DEBUG');
  }
  function watch(pageSource) {
    source = pageSource;
    settled().then(function () { if (settings.testMode) watchNow(); });
  }
  function watchNow() {
    log(source, 'page: loaded', 'DEBUG');
    // The page may have placed the focus before it knew to tell it.
    var focused = document.activeElement;
    if (focused && focused !== document.body && focused.id) log(source, 'focus: ' + focused.id, 'DEBUG');
    document.addEventListener('focusin', function (event) {
      if (event.target.id) log(source, 'focus: ' + event.target.id, 'DEBUG');
      if (event.target.tagName === 'SELECT') tellChoice(event);
    });
    // Keys reach a field in order: its leaving tells they all arrived.
    document.addEventListener('focusout', function (event) {
      if (event.target.id) log(source, 'left: ' + event.target.id, 'DEBUG');
    });
    document.addEventListener('mouseover', function (event) {
      var control = controlOf(event.target);
      var id = control ? control.id : '';
      if (id === lastPointer) return;
      lastPointer = id;
      if (id) log(source, 'pointer: ' + id, 'DEBUG');
    });
    // What a press met and which control took the click, hit as the page
    // lies at that moment: places told earlier may be out of date by then.
    document.addEventListener('mousedown', function (event) {
      var control = controlOf(event.target);
      log(source, 'pressed: ' + (control ? control.id : '-'), 'DEBUG');
    }, true);
    document.addEventListener('click', function (event) {
      var control = controlOf(event.target);
      if (control) log(source, 'clicked: ' + control.id, 'DEBUG');
    }, true);
    document.addEventListener('change', tellChoice);
    window.addEventListener('scroll', placesChanged, true);
    window.addEventListener('resize', placesChanged);
    new MutationObserver(placesChanged).observe(document.body, { childList: true, subtree: true, attributes: true,
                                                                 characterData: true });
    placesChanged();
  }

  return { xmlText: xmlText, ms: ms, el: el, elWith: elWith, session: session, route: route, request: request, post: post,
           poll: poll, leave: leave, sessionEnded: sessionEnded, endSession: endSession, refusal: refusal, log: log,
           tell: tell, say: say, notice: notice, viewShown: viewShown, act: act, onPoke: onPoke, poked: poked,
           openInSight: openInSight, controlId: controlId,
           make: make, clear: clear, watch: watch };
})();
