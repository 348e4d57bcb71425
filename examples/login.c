/*
 * Enrols a finger and logs its owner in, on a simulated sensor: the README's "Using it", whole.
 *
 *     ksr-login [PROFILE]    sorvix-430 by default; sorvix-440, for instance, first wants an owner
 *
 * The users are kept in users.db, in the current folder.
 */
#ifndef _WIN32
#define _POSIX_C_SOURCE 200809L /* for clock_gettime in strict C99 */
#endif

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <ksr/ksr.h>
#include <ksr_sim.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <time.h>
#endif

#define PATIENCE_SECONDS 60 /* for a sensor to be ready, after it was plugged in or given an owner */

/* The last sensor that the library said was ready. The client's callback fills it in, on the library's thread. */
static struct {
    char name[260];
    uint32_t status;
    int announced;
#ifdef _WIN32
    CRITICAL_SECTION lock;
    CONDITION_VARIABLE changed;
#else
    pthread_mutex_t lock;
    pthread_cond_t changed;
#endif
} ready;

static void KSR_CALL onSensorEvent(KsrHandle client, void* context, const KsrEvent* event) {
    (void)client;
    (void)context;
    if (event->id != KSR_EVENT_SENSOR_READY || event->dataSize > sizeof ready.name) return;
#ifdef _WIN32
    EnterCriticalSection(&ready.lock);
#else
    pthread_mutex_lock(&ready.lock);
#endif
    memcpy(ready.name, event->data, event->dataSize);
    ready.status = event->status;
    ready.announced = 1;
#ifdef _WIN32
    WakeConditionVariable(&ready.changed);
    LeaveCriticalSection(&ready.lock);
#else
    pthread_cond_signal(&ready.changed);
    pthread_mutex_unlock(&ready.lock);
#endif
}

/* Waits for the next announcement, and takes its name and status. 0 if none came in time. */
static int awaitSensor(char name[260], uint32_t* status) {
    int announced = 0;
#ifdef _WIN32
    const ULONGLONG end = GetTickCount64() + PATIENCE_SECONDS * 1000;
    ULONGLONG now;
    EnterCriticalSection(&ready.lock);
    while (!ready.announced && (now = GetTickCount64()) < end) {
        SleepConditionVariableCS(&ready.changed, &ready.lock, (DWORD)(end - now));
    }
    announced = ready.announced;
    ready.announced = 0;
    memcpy(name, ready.name, sizeof ready.name);
    *status = ready.status;
    LeaveCriticalSection(&ready.lock);
#else
    struct timespec end;
    clock_gettime(CLOCK_REALTIME, &end);
    end.tv_sec += PATIENCE_SECONDS;
    pthread_mutex_lock(&ready.lock);
    while (!ready.announced && pthread_cond_timedwait(&ready.changed, &ready.lock, &end) == 0) continue;
    announced = ready.announced;
    ready.announced = 0;
    memcpy(name, ready.name, sizeof ready.name);
    *status = ready.status;
    pthread_mutex_unlock(&ready.lock);
#endif
    return announced;
}

/* A workflow asks for each swipe through its progress callback; the simulated finger obliges. */
typedef struct Person {
    KsrSimSensor* sensor;
    uint32_t finger;
    uint32_t swipes;
} Person;

static void KSR_CALL onProgress(PalStatus status, void* context, const KsrEvent* event) {
    Person* person = context;
    (void)status;
    if (event->id == KSR_EX_EVENT_ENROLL_SWIPE || event->id == KSR_EX_EVENT_MATCH_SWIPE) {
        puts("Swipe, please");
        ksrSimSwipeFinger(person->sensor, person->finger, ++person->swipes);
    }
}

static int failed(const char* what, PalStatus status) {
    fprintf(stderr, "ksr-login: %s gave status %u\n", what, (unsigned)status);
    return 1;
}

/* Opens the sensor that was announced. A secure one that has no owner yet gets one, and is then opened anew. */
static int openSensor(KsrHandle client, KsrHandle* sensor) {
    char name[260];
    uint32_t announced;
    KsrSecurityInfo security;
    PalStatus status;
    uint8_t secret[32];
    KsrOwnerKey owner;

    if (!awaitSensor(name, &announced)) return failed("waiting for a sensor", PAL_STATUS_TIMEOUT);
    if ((status = ksrSensorOpenA(client, name, sensor)) != PAL_STATUS_SUCCESS) return failed("opening", status);
    if ((status = ksrSensorGetSecurityInfo(*sensor, &security)) != PAL_STATUS_SUCCESS) {
        return failed("ksrSensorGetSecurityInfo", status);
    }
    if (!security.ownable || security.owned) return 0;

    /* Taking ownership erases the sensor's flash. Keep the secret: giving the sensor up again needs it. */
    puts("Taking ownership of the sensor");
    if ((status = palCryptoRng(secret, sizeof secret)) != PAL_STATUS_SUCCESS) return failed("palCryptoRng", status);
    owner.length = sizeof secret;
    owner.key = secret;
    if ((status = ksrSensorSetOwner(*sensor, &owner, NULL, NULL)) != PAL_STATUS_SUCCESS) {
        return failed("ksrSensorSetOwner", status);
    }
    ksrSensorClose(*sensor);
    if (!awaitSensor(name, &announced)) return failed("waiting for the owned sensor", PAL_STATUS_TIMEOUT);
    if (announced != PAL_STATUS_SUCCESS) return failed("the owned sensor", announced);
    if ((status = ksrSensorOpenA(client, name, sensor)) != PAL_STATUS_SUCCESS) return failed("opening", status);
    return 0;
}

static int logIn(KsrHandle client, KsrSimSensor* simulated) {
    static const char name[] = "alice", secret[] = "sesame";
    const KsrBuffer user = {sizeof name - 1, (uint8_t*)name};
    const KsrExPayloadEntry payload = {1, sizeof secret - 1, (const uint8_t*)secret}; /* key 1; a match gives it back */
    const uint32_t rightIndexFinger = 2;
    Person alice = {simulated, 7 /* the simulator's number for her finger */, 0};
    KsrHandle sensor = 0, database = 0, storage = 0;
    PalStatus status;

    if (openSensor(client, &sensor) != 0) return 1;
    if ((status = ksrDatabaseOpenA(client, "file://users.db", &database)) != PAL_STATUS_SUCCESS) {
        return failed("ksrDatabaseOpenA", status);
    }
    if ((status = ksrDatabaseCreateAppStorage(database, "login", 0, &storage)) != PAL_STATUS_SUCCESS) {
        return failed("ksrDatabaseCreateAppStorage", status);
    }

    puts("Enrolling alice");
    status = ksrExEnrollUser(sensor, KSR_MATCHER_M1, storage, &user, 1, &payload, rightIndexFinger, onProgress, &alice);
    if (status == KSR_STATUS_ALREADY_ENROLLED) fputs("ksr-login: remove users.db to begin anew\n", stderr);
    if (status != PAL_STATUS_SUCCESS) return failed("enrolling", status);

    puts("Verifying alice");
    status = ksrExVerifyUser(sensor, KSR_MATCHER_M1, storage, &user, 1, onProgress, &alice);
    if (status != PAL_STATUS_SUCCESS) return failed("verifying", status);
    puts("Welcome");
    return 0;
}

int main(int count, char** arguments) {
    const char* profile = count > 1 ? arguments[1] : "sorvix-430";
    KsrSimSensor* simulated = NULL;
    KsrSystem* system = NULL;
    KsrHandle client = 0;
    PalStatus status;
    int result = 1;

#ifdef _WIN32
    InitializeCriticalSection(&ready.lock);
    InitializeConditionVariable(&ready.changed);
#else
    pthread_mutex_init(&ready.lock, NULL);
    pthread_cond_init(&ready.changed, NULL);
#endif
    if (ksrSimPlug(profile, &simulated) != KSR_SIM_OK) {
        fprintf(stderr, "ksr-login: cannot plug in a simulated %s\n", profile);
        return EXIT_FAILURE;
    }
    if ((status = ksrStartup(&system, 0, NULL)) != PAL_STATUS_SUCCESS) {
        failed("ksrStartup", status);
    } else if ((status = ksrClientCreateSys(system, &client)) != PAL_STATUS_SUCCESS) {
        failed("ksrClientCreateSys", status);
    } else if ((status = ksrClientEventsAddCallback(client, onSensorEvent, NULL)) != PAL_STATUS_SUCCESS) {
        failed("ksrClientEventsAddCallback", status);
    } else {
        result = logIn(client, simulated);
    }
    if (system) ksrShutdown(system); /* closes all that is open */
    ksrSimUnplug(simulated);
    return result == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
