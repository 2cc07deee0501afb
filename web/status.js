// The account's state, a contact's sharing status, requests, meeting
// proposals and history entries in words, and what the user can do about a
// state that waits for them.
var ZorbelStatus = (function () {
  'use strict';
  var STATES = {
    UNREGISTERED: 'Not signed in',
    SERVER_REGISTRATION: 'Registering',
    FIREWALL_ERROR: 'Offline: the peer network is not up yet',
    REGISTRATION_OR_LOGIN_FAIL: 'Refused by the service',
    SERVER_SIGNIN: 'Signing in',
    GETTING_PROFILE_FROM_SERVER: 'Reading your profile',
    VALIDATING_REGISTRATION: 'Waiting for you to confirm your e-mail address',
    RENEW_REGISTRATION: 'Renewing your registration',
    LAUNCHING_CALENDAR: 'Starting the mail client',
    MANUAL_CALENDAR_LAUNCH: 'Waiting for the mail client',
    LAUNCH_CALENDAR_FAILED: 'The mail client did not start',
    INITIALIZING_CALENDAR: 'Reading your calendar',
    UPGRADE_PROMPT: 'An upgrade is available',
    DOWNLOAD_PROGRESS: 'Downloading the upgrade',
    INSTALL_PROMPT: 'The upgrade is ready to install',
    GETTING_MAIL: 'Connecting to the service',
    WATING_FOR_CONNECT: 'Connecting to the service',
    CONNECTED: 'Connected',
    INCOMING: 'Connected'
  };
  var HINTS = {
    REGISTRATION_OR_LOGIN_FAIL: 'The central service did not accept the e-mail address or the password. ' +
      'Sign in again, or register if you have no account yet.',
    VALIDATING_REGISTRATION: 'The service has mailed you a link. Open it, then press "I have confirmed".',
    FIREWALL_ERROR: 'Zorbel tries again by itself; check that this computer may reach the network.',
    MANUAL_CALENDAR_LAUNCH: 'Start your mail client, or press "Start the calendar" and Zorbel starts it.',
    LAUNCH_CALENDAR_FAILED: 'Check the mail client, then press "Start the calendar" to try again.'
  };
  var CONNECTED = { CONNECTED: true, INCOMING: true };
  var SERVICE = { serviceUrl: true, serviceSecureUrl: true };
  // States that wait to connect, and those that wait for one answer of the
  // service: the way to the service decides what they wait for.
  var CONNECTING = { WATING_FOR_CONNECT: true, GETTING_MAIL: true };
  var ASKING = { SERVER_REGISTRATION: true, SERVER_SIGNIN: true, GETTING_PROFILE_FROM_SERVER: true,
                 VALIDATING_REGISTRATION: true, RENEW_REGISTRATION: true };
  // The states of the calendar's start and first load.
  var CALENDAR = { LAUNCHING_CALENDAR: true, MANUAL_CALENDAR_LAUNCH: true, LAUNCH_CALENDAR_FAILED: true,
                   INITIALIZING_CALENDAR: true };

  function named(missing, name) {
    return (missing || []).filter(function (m) { return m.name === name; })[0];
  }
  function serviceMissing(missing) {
    return (missing || []).filter(function (m) { return SERVICE[m.name]; });
  }

  function unreached(way) { return !!way && way.reached === 'No'; }
  function at(way) { return way && way.address ? ' at ' + way.address : ''; }
  // Why the service was not reached, as the last request found it.
  function unreachedWords(way) {
    return way.failure === 'Untrusted' ? 'no secure connection to the service' + at(way)
                                       : 'the service does not answer' + at(way);
  }
  // Whether the way to the service says what the state waits for.
  function waitsForService(state) { return !!(CONNECTING[state] || ASKING[state]); }

  // The words for a state; a missing service address outweighs a state that
  // only waits for the service, and a running mail client is not waited for.
  // way: what "ServiceState" told of the way to the service, or null.
  function stateWords(state, missing, wexmar, way) {
    var service = serviceMissing(missing);
    if (!CONNECTED[state] && named(service, 'serviceUrl')) return 'Offline: no service address is set';
    if (!CONNECTED[state] && service.length) return 'Offline: no secure service address is set';
    if (state === 'MANUAL_CALENDAR_LAUNCH' && wexmar === 'On') return 'Your mail client is running';
    if (CONNECTING[state]) {
      if (way && way.network === 'Down') return 'Offline: no network';
      if (unreached(way)) return 'Offline: ' + unreachedWords(way);
      return STATES[state] + at(way);
    }
    if (ASKING[state] && unreached(way)) return STATES[state] + '; ' + unreachedWords(way);
    return STATES[state] || (state ? 'Working (' + state + ')' : '');
  }

  // What the last try found, and when.
  function triedWords(way, file) {
    var when = parseInt(way.since, 10);
    var words = 'Zorbel tries again by itself. The last try' +
      (when ? ', at ' + new Date(when).toLocaleTimeString() : '') + ', found: ' + (way.reason || 'no answer') + '.';
    if (way.failure === 'Untrusted')
      words += ' The service\'s certificate must come from the authority that caFile= names in ' + file + '.';
    return words;
  }

  function hint(state, missing, file, wexmar, way) {
    var service = serviceMissing(missing);
    if (!CONNECTED[state] && service.length) {
      var names = service.map(function (m) { return m.name + '='; }).join(' and ');
      var variables = service.map(function (m) { return m.variable; }).join(' and ');
      return 'Set ' + names + ' to the address of the central service in ' + file + ', or the environment ' +
        (service.length > 1 ? 'variables ' : 'variable ') + variables + '; then start Zorbel again.';
    }
    if (CONNECTING[state] && way && way.network === 'Down')
      return 'Zorbel connects by itself as soon as the network is there.';
    if (waitsForService(state) && unreached(way))
      return (HINTS[state] ? HINTS[state] + ' ' : '') + triedWords(way, file);
    var mailClient = named(missing, 'mailClient');
    if ((state === 'LAUNCH_CALENDAR_FAILED' || state === 'MANUAL_CALENDAR_LAUNCH') && mailClient && wexmar !== 'On')
      return 'No mail client is set up: set mailClient= to the mail client\'s program in ' + file +
        ', or the environment variable ' + mailClient.variable + '; then start Zorbel again. ' +
        'Or start your mail client yourself.';
    if (state === 'MANUAL_CALENDAR_LAUNCH' && wexmar === 'On')
      return 'Press "Start the calendar" to read your calendar into Zorbel.';
    return HINTS[state] || '';
  }

  // Whether the calendar waits for the user's "Start" (the only states that
  // take it): in the failed state only while the add-in is away, since with
  // it there the state moves on by itself.
  function calendarWaits(state, wexmar) {
    return state === 'MANUAL_CALENDAR_LAUNCH' || (state === 'LAUNCH_CALENDAR_FAILED' && wexmar !== 'On');
  }

  // "ServiceState" of the program: the network as the program sees it and
  // what the last request to the service found; null when not told.
  function serviceState() {
    return Zorbel.request('GET', Zorbel.route('ServiceState')).then(function (answer) {
      if (!answer.ok) return null;
      var value = function (name) { return answer.find('ServiceState > ' + name); };
      return { network: value('Network'), address: value('Address'), reached: value('Reached'),
               failure: value('Failure'), reason: value('Reason'), since: value('Since') };
    });
  }

  // Where the first load leads: the wait to connect, or what follows it.
  var LOADED = { WATING_FOR_CONNECT: true, GETTING_MAIL: true, CONNECTED: true, INCOMING: true, UPGRADE_PROMPT: true,
                 DOWNLOAD_PROGRESS: true, INSTALL_PROMPT: true };
  // Whether the change from one state to the other ends the calendar's
  // start and first load.
  function calendarLoaded(before, now) { return !!CALENDAR[before] && !!LOADED[now]; }
  function counted(n, one, many) { return n + ' ' + (n === 1 ? one : many); }
  // The end of the first load: what the program's copy holds from the mail
  // client ("CalendarRead"); '' when not told.
  function calendarRead() {
    return Zorbel.request('GET', Zorbel.route('CalendarRead')).then(function (answer) {
      if (!answer.ok) return '';
      var number = function (name) { return parseInt(answer.find('CalendarRead > ' + name), 10) || 0; };
      return 'Read from your mail client: ' + counted(number('Events'), 'calendar event', 'calendar events') +
        ' from ' + counted(number('Appointments'), 'appointment', 'appointments') + ', and ' +
        counted(number('Contacts'), 'contact', 'contacts') + '.';
    });
  }

  // A load's progress: the upgrade's bytes; of the calendar's first load,
  // the appointments and then the contacts, each counted from one against
  // the total of both. Until the first count arrives the total is the
  // program's placeholder (one), not the load's: no total is said then.
  function progressWords(name, done, total) {
    if (name === 'Upgrade') {
      if (done <= 0) return 'Upgrade: no bytes received yet';
      return total >= done ? 'Upgrade: ' + done + ' of ' + total + ' bytes' : 'Upgrade: ' + done + ' bytes received';
    }
    if (name === 'Contacts')
      return 'Reading your contacts: ' + done + ' read after the appointments (' + total + ' items in all)';
    if (done <= 0) return 'Reading your calendar: nothing read from the mail client yet';
    return 'Reading your calendar: ' + done + ' of ' + total + ' items (the appointments, then the contacts)';
  }

  // "MissingSettings" of the program: [{name, variable}] and the file.
  function missingSettings() {
    return Zorbel.request('GET', Zorbel.route('MissingSettings')).then(function (answer) {
      if (!answer.ok) return null;
      var doc = answer.doc();
      var file = doc.querySelector('MissingSettings > File');
      return {
        file: file ? file.textContent : 'runtime.conf',
        settings: Array.prototype.map.call(doc.querySelectorAll('MissingSettings Setting'), function (s) {
          var name = s.querySelector('Name');
          var variable = s.querySelector('Variable');
          return { name: name ? name.textContent : '', variable: variable ? variable.textContent : '' };
        })
      };
    });
  }

  // A contact's "Status" digits: on the network; 2 x what the user grants
  // + what the contact grants; 2 x a request received + a request sent.
  function contactWords(status) {
    var digits = String(status || '');
    var onNetwork = digits.charAt(0) === '1';
    var access = parseInt(digits.charAt(1), 10) || 0;
    var requests = parseInt(digits.charAt(2), 10) || 0;
    var words = [onNetwork ? 'Zorbel user' : 'not on Zorbel'];
    if (access === 3) words.push('sharing free/busy both ways');
    else if (access === 2) words.push('you share your free/busy');
    else if (access === 1) words.push('shares free/busy with you');
    else if (onNetwork) words.push('not sharing');
    if (requests & 2) words.push('asks you for access');
    if (requests & 1) words.push('your request is waiting');
    return words.join(', ');
  }
  function contactSharesWithMe(status) { return ((parseInt(String(status || '').charAt(1), 10) || 0) & 1) !== 0; }
  function sharedWithContact(status) { return ((parseInt(String(status || '').charAt(1), 10) || 0) & 2) !== 0; }
  function onNetwork(status) { return String(status || '').charAt(0) === '1'; }

  var LEVELS = { FreeBusy: 'see your free/busy time', None: 'nothing' };
  function levelWords(level) { return LEVELS[level] || level || ''; }

  // An outgoing request's state: waiting, or the answer it got.
  function outgoingWords(request) {
    var answer = request.AccessResponse;
    if (!answer || !answer.AccessLevel) return 'waiting for an answer';
    return answer.AccessLevel === 'None' ? 'declined' : 'answered: ' + levelWords(answer.AccessLevel);
  }

  var SPACE = {
    Created: 'waiting for answers', Partial: 'some have answered', Responded: 'everyone has answered', Booked: 'booked',
    Problem: 'has a problem', TotalConflict: 'no time suits everyone', Cancelled: 'cancelled'
  };
  function spaceWords(status) { return SPACE[status] || status || ''; }
  var RESPONSE = {
    NotResponded: 'has not answered yet', Responded: 'answered', MeetWithoutMe: 'says: meet without me',
    NoSuitableTime: 'says: no time suits', MeetingCreated: 'booked the meeting', Cancelled: 'cancelled'
  };
  function responseWords(status) { return RESPONSE[status || 'NotResponded'] || status; }

  // A history entry as a sentence: who (their name and address), the
  // entry's type and what it carries (a level, a message, a proposal).
  function quoted(message) { return message ? '"' + message + '"' : ''; }
  var HISTORY = {
    RemoteAccessChange: function (who, d) {
      return d.granted ? who + ' lets you see their free/busy time.'
                       : who + ' no longer lets you see their free/busy time.';
    },
    LocalAccessChange: function (who, d) {
      return d.granted ? 'You let ' + who + ' see your free/busy time.'
                       : 'You no longer let ' + who + ' see your free/busy time.';
    },
    AccessRequestSent: function (who, d) {
      return 'You asked ' + who + ' to let you see their free/busy time.' +
        (d.message ? ' You wrote: ' + quoted(d.message) + '.' : '');
    },
    AccessRequestReceived: function (who, d) {
      return who + ' asks to see your free/busy time.' + (d.message ? ' They wrote: ' + quoted(d.message) + '.' : '');
    },
    AccessResponseSent: function (who, d) {
      return (d.granted ? 'You let ' + who + ' see your free/busy time.' : 'You declined the request of ' + who + '.') +
        (d.message ? ' You wrote: ' + quoted(d.message) + '.' : '');
    },
    AccessResponseReceived: function (who, d) {
      return (d.granted ? who + ' lets you see their free/busy time.' : who + ' declined your request.') +
        (d.message ? ' They wrote: ' + quoted(d.message) + '.' : '');
    },
    SpaceResponseReceived: function (who, d) {
      return who + ' answered your meeting proposal' + (d.summary ? ' ' + quoted(d.summary) : '') + '.';
    }
  };
  // details: {granted (a level other than none), message, summary}.
  function historySentence(type, who, details) {
    var sentence = HISTORY[type];
    if (sentence) return sentence(who || 'Someone', details || {});
    return [type, who].filter(function (p) { return p; }).join(': ');
  }

  return { stateWords: stateWords, hint: hint, calendarWaits: calendarWaits, missingSettings: missingSettings,
           serviceState: serviceState, waitsForService: waitsForService, calendarLoaded: calendarLoaded,
           calendarRead: calendarRead, progressWords: progressWords,
           contactWords: contactWords, contactSharesWithMe: contactSharesWithMe, sharedWithContact: sharedWithContact,
           onNetwork: onNetwork, levelWords: levelWords, outgoingWords: outgoingWords, spaceWords: spaceWords,
           responseWords: responseWords, historySentence: historySentence, connected: function (s) { return !!CONNECTED[s]; } };
})();
