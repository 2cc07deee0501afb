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
    GETTING_MAIL: 'Fetching your messages',
    WATING_FOR_CONNECT: 'Offline: waiting for the network',
    CONNECTED: 'Connected',
    INCOMING: 'Connected'
  };
  var HINTS = {
    REGISTRATION_OR_LOGIN_FAIL: 'The central service did not accept the e-mail address or the password. ' +
      'Sign in again, or register if you have no account yet.',
    VALIDATING_REGISTRATION: 'The service has mailed you a link. Open it, then press "I have confirmed".',
    FIREWALL_ERROR: 'Zorbel tries again by itself; check that this computer may reach the network.',
    WATING_FOR_CONNECT: 'Zorbel connects by itself as soon as the network is there.',
    MANUAL_CALENDAR_LAUNCH: 'Start your mail client, or press "Start the calendar" and Zorbel starts it.',
    LAUNCH_CALENDAR_FAILED: 'Check the mail client, then press "Start the calendar" to try again.'
  };
  var CONNECTED = { CONNECTED: true, INCOMING: true };
  var SERVICE = { serviceUrl: true, serviceSecureUrl: true };

  function named(missing, name) {
    return (missing || []).filter(function (m) { return m.name === name; })[0];
  }
  function serviceMissing(missing) {
    return (missing || []).filter(function (m) { return SERVICE[m.name]; });
  }

  // The words for a state; a missing service address outweighs a state that
  // only waits for the service, and a running mail client is not waited for.
  function stateWords(state, missing, wexmar) {
    var service = serviceMissing(missing);
    if (!CONNECTED[state] && named(service, 'serviceUrl')) return 'Offline: no service address is set';
    if (!CONNECTED[state] && service.length) return 'Offline: no secure service address is set';
    if (state === 'MANUAL_CALENDAR_LAUNCH' && wexmar === 'On') return 'Your mail client is running';
    return STATES[state] || (state ? 'Working (' + state + ')' : '');
  }

  function hint(state, missing, file, wexmar) {
    var service = serviceMissing(missing);
    if (!CONNECTED[state] && service.length) {
      var names = service.map(function (m) { return m.name + '='; }).join(' and ');
      var variables = service.map(function (m) { return m.variable; }).join(' and ');
      return 'Set ' + names + ' to the address of the central service in ' + file + ', or the environment ' +
        (service.length > 1 ? 'variables ' : 'variable ') + variables + '; then start Zorbel again.';
    }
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

  var HISTORY = {
    RemoteAccessChange: 'Their sharing changed:',
    LocalAccessChange: 'You changed your sharing with',
    AccessRequestSent: 'You asked for access:',
    AccessRequestReceived: 'Asks you for access:',
    AccessResponseSent: 'You answered',
    AccessResponseReceived: 'Answered your request:',
    SpaceResponseReceived: 'Answered a meeting proposal:'
  };
  function historyWords(type) { return HISTORY[type] || type || ''; }

  return { stateWords: stateWords, hint: hint, calendarWaits: calendarWaits, missingSettings: missingSettings,
           contactWords: contactWords, contactSharesWithMe: contactSharesWithMe, sharedWithContact: sharedWithContact,
           onNetwork: onNetwork, levelWords: levelWords, outgoingWords: outgoingWords, spaceWords: spaceWords,
           responseWords: responseWords, historyWords: historyWords, connected: function (s) { return !!CONNECTED[s]; } };
})();
